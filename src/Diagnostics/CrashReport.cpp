// The crash report: the dialog that asks, the MIME mail with the log and the
// minidump as base64 attachments, and its SMTP upload through libcurl.
#include "Engine/CrashReport.h"

#include "Engine/FormatString.h"
#include "Engine/SystemUtils.h"
#include "Engine/TextTools.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <iterator>

// Shared with the MAPI path. A null pfnExit falls back to std::exit, but pfnShowDialog is called
// without a check, so it must be set before a report is sent.
CrashReportSeams g_CrashReportSeams;

namespace
{
const char* const kConfigKey = "Software\\Quorvane";
// The shipped values; each can be replaced by its setting.
const char* const kDefaultSupportAddress = "support@quorvane.com";
const char* const kDefaultMailDomain = "quorvane.com";
const char* const kDefaultSmtpServer = "mail.quorvane.com:25";
// Build puts "--" in front of it for the delimiter lines. Base64 has no "-", so no attachment line
// can be taken for a delimiter.
const char* const kBoundary = "cd42448edf10bca4640bc7d6365e1961";
const char* const kAnonymousPrefix = "Anonymous ";
// 72 characters are 18 groups of four, or 54 file bytes a line, which stays under MIME's limit of
// 76.
const size_t kBase64LineLength = 72;
}

CrashMailConfig DefaultCrashMailConfig()
{
    return CrashMailConfig{kDefaultSupportAddress, kDefaultMailDomain, kDefaultSmtpServer};
}

// Starts from the defaults and lets each registry value replace its own field, so a partly filled
// key gives a mix of both.
CrashMailConfig ReadCrashMailConfigAt(HKEY root, const std::string& path)
{
    CrashMailConfig config = DefaultCrashMailConfig();
    const struct
    {
        const char* name;
        std::string* target;
    } values[] = {{"CrashReportAddress", &config.strSupportAddress},
                  {"CrashReportMailDomain", &config.strMailDomain},
                  {"CrashReportSmtpServer", &config.strSmtpServer}};
    for (const auto& value : values)
    {
        std::string text;
        // An empty value counts as missing; otherwise it would wipe out a usable default.
        if (RegistryReadString(root, path, value.name, &text, true) == S_OK && !text.empty())
            *value.target = text;
    }
    return config;
}

CrashMailConfig ReadCrashMailConfig()
{
    return ReadCrashMailConfigAt(HKEY_LOCAL_MACHINE, kConfigKey);
}

// Packs three bytes into 24 bits and writes them as four 6-bit digits: "Man" is 0x4D616E, digits
// 19, 22, 5, 46, so "TWFu". A length of zero gives an empty string and never reads bytes.
std::string Base64Encode(const unsigned char* bytes, size_t length)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    // Rounds up to whole groups: 4 bytes give (4 + 2) / 3 * 4 = 8 characters, padding included.
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3)
    {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // The missing low bits are zero and "=" fills the group to four: "M" becomes "TQ==", and "Ma"
    // below becomes "TWE=".
    if (length - i == 1)
    {
        const unsigned v = bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    }
    else if (length - i == 2)
    {
        const unsigned v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

// Pure ASCII goes out unchanged; anything else becomes one encoded word. The bytes are labelled
// UTF-8 without conversion, so the caller must pass UTF-8: "é" (C3 A9) gives "=?UTF-8?B?w6k=?=".
std::string EncodeHeaderText(const std::string& text)
{
    // The cast matters where char is signed: bytes from 0x80 up would be negative there and pass
    // as ASCII.
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii)
        return text;
    return "=?UTF-8?B?" + Base64Encode(reinterpret_cast<const unsigned char*>(text.data()), text.size()) + "?=";
}

// ---- CMailMessage -------------------------------------------------------------

CMailMessage::~CMailMessage()
{
    if (m_pCurl)
        curl_easy_cleanup(static_cast<CURL*>(m_pCurl));
}

// Keeps the bare address for the envelope in Send as well as writing the header. The setters
// append lines in call order, so they must run before Build adds the MIME part.
void CMailMessage::SetTo(const std::string& address)
{
    m_strTo = address;
    m_Lines.push_back("To: <" + address + ">\r\n");
}

void CMailMessage::SetFrom(const std::string& address, const std::string& displayName)
{
    m_Lines.push_back("From: " + EncodeHeaderText(displayName) + " <" + address + ">\r\n");
}

void CMailMessage::SetSubject(const std::string& subject)
{
    m_Lines.push_back("Subject: " + EncodeHeaderText(subject) + "\r\n");
}

// Encodes the whole file at once and stores it as finished lines. A file that cannot be opened is
// skipped, so the remaining ones still go out.
void CMailMessage::AddAttachment(const std::string& path, const std::string& name)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return;
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::string encoded = Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    Attachment attachment;
    attachment.strName = name.empty() ? path.substr(path.rfind('\\') == std::string::npos ? 0 : path.rfind('\\') + 1)
                                      : name;
    for (size_t start = 0; start < encoded.size(); start += kBase64LineLength)
        attachment.Lines.push_back(encoded.substr(start, kBase64LineLength) + "\r\n");
    m_Attachments.push_back(std::move(attachment));
}

// Appends the MIME headers and attachments to m_Lines. The flag makes repeated calls harmless,
// which ReadLine relies on because it calls this every time. A single attachment forms the mail's
// body itself; two or more become parts between delimiters.
void CMailMessage::Build()
{
    if (m_bBuilt)
        return;
    m_bBuilt = true;
    const bool multipart = m_Attachments.size() >= 2;
    // The "=" signs are why the Content-Type header must quote the boundary.
    const std::string boundary = std::string("==") + kBoundary + "==";
    // MIME, so that a reader takes the encoded header texts and the parts
    // as they are meant.
    m_Lines.push_back("MIME-Version: 1.0\r\n");
    if (multipart)
        m_Lines.push_back("Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n");
    for (const Attachment& attachment : m_Attachments)
    {
        if (multipart)
            m_Lines.push_back("--" + boundary + "\r\n");
        m_Lines.push_back("Content-Type: application/x-msdownload; name=\"" + attachment.strName + "\"\r\n");
        m_Lines.push_back("Content-Transfer-Encoding: base64\r\n");
        // The second line break is the blank line that separates the headers from the base64 text.
        m_Lines.push_back("Content-Disposition: attachment; filename=\"" + attachment.strName + "\"\r\n\r\n");
        m_Lines.insert(m_Lines.end(), attachment.Lines.begin(), attachment.Lines.end());
        m_Lines.push_back("\r\n\r\n");
    }
    if (multipart)
        m_Lines.push_back("--" + boundary + "--\r\n");
}

// Building here fixes the set of attachments: one added afterwards is stored but not written out.
std::string CMailMessage::GetText()
{
    Build();
    std::string text;
    for (const std::string& line : m_Lines)
        text += line;
    return text;
}

// Read callback for libcurl, with the message as data. Returning 0 ends the mail, so m_Lines must
// not hold an empty string. The position stays in m_uNextLine between calls and Send does not
// rewind it: one object serves one upload.
size_t CMailMessage::ReadLine(char* buffer, size_t size, size_t count, void* data)
{
    CMailMessage* message = static_cast<CMailMessage*>(data);
    if (size == 0 || count == 0 || !message)
        return 0;
    message->Build();
    if (message->m_uNextLine >= message->m_Lines.size())
        return 0;
    // One line per call; a line longer than libcurl's buffer (none the
    // report makes) goes out in pieces.
    std::string& line = message->m_Lines[message->m_uNextLine];
    const size_t room = size * count;
    if (line.size() <= room)
    {
        std::memcpy(buffer, line.data(), line.size());
        ++message->m_uNextLine;
        return line.size();
    }
    // The index stays put until the rest fits: with room for 10, a line of 25 leaves as 10, 10 and
    // 5.
    std::memcpy(buffer, line.data(), room);
    line.erase(0, room);
    return room;
}

// Blocks until the transfer ends or times out, and returns the CURLcode as an int, 0 meaning
// success.
int CMailMessage::Send(const std::string& smtpServer)
{
    if (!m_pCurl)
        m_pCurl = curl_easy_init();
    CURL* curl = static_cast<CURL*>(m_pCurl);
    if (!curl)
        return CURLE_FAILED_INIT;
    const std::string url = "smtp://" + smtpServer;
    // The support address is both sender and recipient on the envelope; the generated From address
    // appears only in the mail header.
    const std::string envelope = "<" + m_strTo + ">";
    curl_slist* recipients = curl_slist_append(nullptr, envelope.c_str());
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, envelope.c_str());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients);
    curl_easy_setopt(curl, CURLOPT_READFUNCTION, &CMailMessage::ReadLine);
    curl_easy_setopt(curl, CURLOPT_READDATA, this);
    curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    // The report holds a log and a memory dump: encrypt whenever the server
    // offers STARTTLS, and still deliver to a server that does not.
    curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));
    // A server that stops answering must not keep the crashed program alive.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 30L);
    // Limits the whole transfer, connecting included, to five minutes.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT, 300L);
    const CURLcode result = curl_easy_perform(curl);
    // Freed only after the transfer, because libcurl keeps the list's pointer and makes no copy.
    curl_slist_free_all(recipients);
    curl_easy_cleanup(curl);
    // Cleared so that the destructor does not clean up the same handle again.
    m_pCurl = nullptr;
    return static_cast<int>(result);
}

// ---- composing --------------------------------------------------------------------

std::string AttachmentNameForPath(const std::string& path)
{
    const size_t slash = path.rfind('\\');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Only the name shown in the mail changes, "game.log" to "game.txt"; the file is still read
    // from its real path.
    if (FileExtension(name) == ".log")
        name = name.substr(0, name.size() - 4) + ".txt";
    return name;
}

std::string CrashSenderDisplayName(const std::string& senderName, unsigned long long now)
{
    if (!senderName.empty())
        return senderName;
    return kAnonymousPrefix + FormatString("%u", static_cast<unsigned>(now));
}

// Blanks become underscores to form the part before the "@": "Anonymous 1700000000" gives
// "Anonymous_1700000000".
std::string CrashSenderAddress(const std::string& displayName, const std::string& mailDomain)
{
    std::string local = displayName;
    for (char& c : local)
        if (c == ' ')
            c = '_';
    return local + "@" + mailDomain;
}

void ComposeCrashReport(CMailMessage* message, const std::vector<std::string>& files, const std::string& senderName,
                        const CrashMailConfig& config, unsigned long long now)
{
    const std::string displayName = CrashSenderDisplayName(senderName, now);
    message->SetTo(config.strSupportAddress);
    message->SetFrom(CrashSenderAddress(displayName, config.strMailDomain), displayName);
    message->SetSubject("Crash report data");
    for (const std::string& path : files)
        message->AddAttachment(path, AttachmentNameForPath(path));
}

// Ends the process whether or not the report was sent; the result of Send is not looked at. Only
// the dialog result 202 sends.
void SendCrashReportWith(const std::vector<std::string>& files, const std::string& senderName,
                         const CrashMailConfig& config)
{
    if (g_CrashReportSeams.pfnShowDialog() == 202)
    {
        // Runs before the attachments are read, so whatever it writes to those files still gets
        // into the mail.
        if (g_pfnOnReportSend)
            g_pfnOnReportSend();
        // Lives in this block so that it is destroyed before std::exit, which does not unwind
        // local objects.
        CMailMessage message;
        ComposeCrashReport(&message, files, senderName, config, static_cast<unsigned long long>(std::time(nullptr)));
        message.Send(config.strSmtpServer);
    }
    if (g_CrashReportSeams.pfnExit)
        g_CrashReportSeams.pfnExit(1);
    else
        std::exit(1);
}

void SendCrashReport(const std::vector<std::string>& files, const std::string& senderName)
{
    SendCrashReportWith(files, senderName, ReadCrashMailConfig());
}
