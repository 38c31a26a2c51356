// The report mail as text: headers, MIME parts, base64 lines and the line
// reader that feeds libcurl.
#include "Engine/CrashReport.h"

#include "TestFiles.h"
#include "TestRegistryKey.h"

#include <gtest/gtest.h>

namespace
{
// Mails are built by ComposeCrashReport or by the setters of CMailMessage, and their whole text is
// compared, down to the order of headers and each CR LF. That works because nothing in them
// varies: the multipart boundary is this fixed text, and the sender's name and the time are passed
// in. Attachments are small files written just before, and nothing is sent. The remaining tests
// check the pieces the text is made of, the line reader and the settings read from the registry.
const std::string kBoundary = "==cd42448edf10bca4640bc7d6365e1961==";

CrashMailConfig TestConfig()
{
    // The support address, the domain for sender addresses and the SMTP server, in that order.
    return CrashMailConfig{"reports@support.test", "senders.test", "127.0.0.1:25"};
}
}

TEST(Base64Test, RfcVectorsWithPadding)
{
    const struct
    {
        const char* in;
        const char* out;
    } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
                 {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
    // A last group of one byte gives two characters and "==", one of two bytes gives three and
    // "=", and a full group of three gives four without padding.
    for (const auto& c : cases)
        EXPECT_EQ(Base64Encode(reinterpret_cast<const unsigned char*>(c.in), strlen(c.in)), c.out) << c.in;
    // Bytes above 0x7F and a zero byte: the bits split into 63, 63, 56 and 0, which are "/", "/",
    // "4" and "A". A sign extension or a stop at the zero would change the result.
    const unsigned char high[] = {0xFF, 0xFE, 0x00};
    EXPECT_EQ(Base64Encode(high, 3), "//4A");
}

TEST(MailTest, TwoAttachmentsMakeAMultipartMail)
{
    ASSERT_TRUE(WriteTestFile("mail\\Tickwell.log", "log"));
    // The length is given so that the zero byte gets into the file; it shows as the final "A" of
    // "TUQA".
    ASSERT_TRUE(WriteTestFile("mail\\minidump.dmp", std::string("MD\0", 3)));
    CMailMessage message;
    // The given name serves twice, as it stands for display and with "_" for the blank in the
    // address. The time 0 leaves no trace, since it is used only when the name is empty.
    ComposeCrashReport(&message, {"mail\\Tickwell.log", "mail\\minidump.dmp"}, "Jane Doe", TestConfig(), 0);
    EXPECT_EQ(message.GetText(),
              "To: <reports@support.test>\r\n"
              "From: Jane Doe <Jane_Doe@senders.test>\r\n"
              "Subject: Crash report data\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: multipart/mixed; boundary=\"" + kBoundary + "\"\r\n"
              "--" + kBoundary + "\r\n"
              "Content-Type: application/x-msdownload; name=\"Tickwell.txt\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"Tickwell.txt\"\r\n\r\n"
              "bG9n\r\n\r\n\r\n"
              "--" + kBoundary + "\r\n"
              "Content-Type: application/x-msdownload; name=\"minidump.dmp\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"minidump.dmp\"\r\n\r\n"
              "TUQA\r\n\r\n\r\n"
              "--" + kBoundary + "--\r\n");
}

TEST(MailTest, OneReadableFileMakesASinglePartMail)
{
    ASSERT_TRUE(WriteTestFile("mail\\only.dmp", "x"));
    CMailMessage message;
    // The absent file is skipped, so one attachment remains and its headers join those of the
    // mail, without a boundary. The empty name is replaced by "Anonymous" and the time.
    ComposeCrashReport(&message, {"mail\\absent.log", "mail\\only.dmp"}, "", TestConfig(), 1700000000);
    EXPECT_EQ(message.GetAttachmentCount(), 1u);
    EXPECT_EQ(message.GetText(),
              "To: <reports@support.test>\r\n"
              "From: Anonymous 1700000000 <Anonymous_1700000000@senders.test>\r\n"
              "Subject: Crash report data\r\n"
              "MIME-Version: 1.0\r\n"
              "Content-Type: application/x-msdownload; name=\"only.dmp\"\r\n"
              "Content-Transfer-Encoding: base64\r\n"
              "Content-Disposition: attachment; filename=\"only.dmp\"\r\n\r\n"
              "eA==\r\n\r\n\r\n");

    // With no readable file the mail consists of its headers only, and not even a blank line
    // follows them.
    CMailMessage empty;
    ComposeCrashReport(&empty, {"mail\\absent.log"}, "A", TestConfig(), 0);
    EXPECT_EQ(empty.GetText(), "To: <reports@support.test>\r\nFrom: A <A@senders.test>\r\nSubject: Crash report "
                               "data\r\nMIME-Version: 1.0\r\n");
}

TEST(MailTest, Base64LinesHoldSeventyTwoCharacters)
{
    ASSERT_TRUE(WriteTestFile("mail\\54.bin", std::string(54, 'a')));
    ASSERT_TRUE(WriteTestFile("mail\\55.bin", std::string(55, 'a')));
    // 54 bytes are 18 groups of three and make 72 characters, exactly one full line. The 55th byte
    // needs a second line of four characters, two of them padding.
    for (const auto& [file, lines] : {std::pair<const char*, std::vector<size_t>>{"mail\\54.bin", {72}},
                                      std::pair<const char*, std::vector<size_t>>{"mail\\55.bin", {72, 4}}})
    {
        CMailMessage message;
        message.AddAttachment(file, "");
        const std::string text = message.GetText();
        // The first blank line ends the headers; the 4 skips its two CR LF pairs to reach the
        // base64 text.
        const size_t start = text.find("\r\n\r\n") + 4;
        size_t at = start;
        for (size_t length : lines)
        {
            const size_t end = text.find("\r\n", at);
            EXPECT_EQ(end - at, length) << file;
            at = end + 2;
        }
        EXPECT_EQ(text.substr(at), "\r\n\r\n") << file;
        if (lines.size() == 2)
        {
            // At this point the position is just behind the last line's CR LF, so four characters
            // back are the two padding signs.
            EXPECT_EQ(text.substr(at - 4, 2), "==");
        }
    }
}

TEST(MailTest, AttachmentNamesAndSenders)
{
    EXPECT_EQ(AttachmentNameForPath("C:\\Windows\\system32\\Tickwell.log"), "Tickwell.txt");
    EXPECT_EQ(AttachmentNameForPath("C:\\Temp\\minidump.dmp"), "minidump.dmp");
    // Only a ".log" at the very end and in small letters becomes ".txt"; here and in "x.LOG" the
    // name is kept.
    EXPECT_EQ(AttachmentNameForPath("a.log.bak"), "a.log.bak");
    EXPECT_EQ(AttachmentNameForPath("C:\\x\\README"), "README");
    EXPECT_EQ(AttachmentNameForPath("x.LOG"), "x.LOG");
    EXPECT_EQ(CrashSenderDisplayName("Jane Doe", 5), "Jane Doe");
    EXPECT_EQ(CrashSenderAddress("Jane Doe", "d.test"), "Jane_Doe@d.test");
}

TEST(MailTest, HeaderTextsOutsideAsciiAreEncodedWords)
{
    EXPECT_EQ(EncodeHeaderText("Crash report data"), "Crash report data");
    EXPECT_EQ(EncodeHeaderText(""), "");
    // "Отчёт" and "Zoë" in UTF-8.
    EXPECT_EQ(EncodeHeaderText("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82"), "=?UTF-8?B?0J7RgtGH0ZHRgg==?=");
    CMailMessage message;
    message.SetTo("a@b.test");
    message.SetFrom("Zoe@b.test", "Zo\xC3\xAB");
    message.SetSubject("\xD0\x9E\xD1\x82\xD1\x87\xD1\x91\xD1\x82");
    // Only the display name is encoded; the address in angle brackets stays as it is. The four
    // bytes of the name give eight characters, two of them padding.
    EXPECT_EQ(message.GetText(), "To: <a@b.test>\r\nFrom: =?UTF-8?B?Wm/Dqw==?= <Zoe@b.test>\r\n"
                                 "Subject: =?UTF-8?B?0J7RgtGH0ZHRgg==?=\r\nMIME-Version: 1.0\r\n");
}

TEST(MailTest, TheReaderHandsOutOneLinePerCall)
{
    CMailMessage message;
    message.SetTo("a@b.test");
    message.SetSubject("S");
    char buffer[64];
    // The parameters are those of a libcurl read callback: buffer, item size, item count and user
    // data. A size of 0 leaves no room, so 0 is returned and no line is used up: the next call
    // still gets "To:".
    EXPECT_EQ(CMailMessage::ReadLine(buffer, 0, 64, &message), 0u);
    ASSERT_EQ(CMailMessage::ReadLine(buffer, 1, 64, &message), 16u);
    // The length comes from the return value, because the reader's contract with libcurl is a byte
    // count and not a terminated string.
    EXPECT_EQ(std::string(buffer, 16), "To: <a@b.test>\r\n");
    ASSERT_EQ(CMailMessage::ReadLine(buffer, 1, 64, &message), 12u);
    EXPECT_EQ(std::string(buffer, 12), "Subject: S\r\n");
    ASSERT_EQ(CMailMessage::ReadLine(buffer, 1, 64, &message), 19u);
    EXPECT_EQ(std::string(buffer, 19), "MIME-Version: 1.0\r\n");
    // Returning 0 after the last line is how libcurl learns that the mail has ended.
    EXPECT_EQ(CMailMessage::ReadLine(buffer, 1, 64, &message), 0u);
}

TEST(MailTest, SettingsReplaceTheShippedAddresses)
{
    TestRegistryKey key(HKEY_LOCAL_MACHINE, "CrashMailConfig");
    // The key holds no settings yet, so this reads the built-in values.
    const CrashMailConfig defaults = ReadCrashMailConfigAt(HKEY_LOCAL_MACHINE, key.Path());
    EXPECT_EQ(defaults.strSupportAddress, DefaultCrashMailConfig().strSupportAddress);
    EXPECT_NE(defaults.strSmtpServer.find(":25"), std::string::npos);
    ASSERT_TRUE(key.SetText("CrashReportAddress", "x@y.test"));
    ASSERT_TRUE(key.SetText("CrashReportSmtpServer", "mx.y.test:2525"));
    const CrashMailConfig read = ReadCrashMailConfigAt(HKEY_LOCAL_MACHINE, key.Path());
    EXPECT_EQ(read.strSupportAddress, "x@y.test");
    // The domain was not set in the key and keeps its default: each setting falls back on its own.
    EXPECT_EQ(read.strMailDomain, defaults.strMailDomain);
    EXPECT_EQ(read.strSmtpServer, "mx.y.test:2525");
}
