// The report mail over SMTP and the analytics transport over HTTP, against
// the local servers that NetServers.py starts beside this program.
#include "Engine/Analytics.h"
#include "Engine/CrashReport.h"

#include "TestFiles.h"
#include "WaitFor.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <io.h>
#include <string>

namespace
{
std::string Port(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

bool FileExists(const std::string& name)
{
    return GetFileAttributesA(name.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// What a server wrote, once it has written it (each file appears whole). The
// servers run beside this program, outside Wine: there is no program to
// watch, and the wait gives up only at the hang limit.
std::string WaitForFile(const std::string& name)
{
    return TestCommon::WaitFor([&] { return FileExists(name); }) ? ReadTestFile(name) : std::string();
}

// The name the server gives the next session of its kind's file: sessions
// are numbered from 1, and each writes its command log when it ends.
std::string NextSession(const std::string& kind)
{
    int session = 1;
    while (FileExists(kind + "-" + std::to_string(session) + ".log"))
        ++session;
    return kind + "-" + std::to_string(session);
}

bool Contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The standard output, where the status callback reports, caught in a file
// while this lives.
class CCaughtOutput
{
public:
    explicit CCaughtOutput(const char* file) : m_strFile(file)
    {
        std::fflush(stdout);
        m_iSaved = _dup(1);
        m_bCaught = std::freopen(file, "w", stdout) != nullptr;
    }
    ~CCaughtOutput()
    {
        std::fflush(stdout);
        _dup2(m_iSaved, 1);
        _close(m_iSaved);
    }
    bool IsCaught() const { return m_bCaught; }
    std::string Text() const
    {
        std::fflush(stdout);
        return ReadTestFile(m_strFile);
    }
    // Waits until the callback has reported this many requests complete.
    bool WaitForCompletions(size_t count) const
    {
        return TestCommon::WaitFor([&] {
            const std::string text = Text();
            size_t found = 0;
            for (size_t at = text.find(kComplete); at != std::string::npos; at = text.find(kComplete, at + 1))
                ++found;
            return found >= count;
        });
    }

    static constexpr const char* kComplete = "Status: Request complete: ";

private:
    std::string m_strFile;
    int m_iSaved = -1;
    bool m_bCaught = false;
};

class NetTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (Port("TW_SMTP_PORT").empty())
            GTEST_SKIP() << "run through NetServers.py";
    }
};

INT_PTR AnswerSend()
{
    return 202;
}
int g_iExitCode = -1;
}

TEST_F(NetTest, MailReachesAServerWithoutStartTls)
{
    ASSERT_TRUE(WriteTestFile("net\\Tickwell.log", "line one\r\nline two\r\n"));
    ASSERT_TRUE(WriteTestFile("net\\minidump.dmp", std::string(100, '\x7f')));
    CMailMessage message;
    CrashMailConfig config{"reports@support.test", "senders.test", "127.0.0.1:" + Port("TW_SMTP_PORT")};
    ComposeCrashReport(&message, {"net\\Tickwell.log", "net\\minidump.dmp"}, "Jane Doe", config, 0);
    const std::string sent = message.GetText();
    EXPECT_EQ(message.Send(config.strSmtpServer), 0);

    const std::string commands = WaitForFile("smtp-plain-1.log");
    EXPECT_TRUE(Contains(commands, "MAIL FROM:<reports@support.test>")) << commands;
    EXPECT_TRUE(Contains(commands, "RCPT TO:<reports@support.test>")) << commands;
    EXPECT_FALSE(Contains(commands, "STARTTLS")) << commands;
    EXPECT_EQ(WaitForFile("smtp-plain-1.eml"), sent);
}

TEST_F(NetTest, StartTlsIsTriedWhenOffered)
{
    CMailMessage message;
    message.SetTo("reports@support.test");
    message.SetSubject("S");
    // The server offers STARTTLS and then refuses it: the mail still goes.
    EXPECT_EQ(message.Send("127.0.0.1:" + Port("TW_SMTP_STARTTLS_PORT")), 0);
    const std::string commands = WaitForFile("smtp-starttls-1.log");
    EXPECT_TRUE(Contains(commands, "STARTTLS")) << commands;
    EXPECT_LT(commands.find("STARTTLS"), commands.find("MAIL FROM")) << commands;
    EXPECT_EQ(WaitForFile("smtp-starttls-1.eml"), "To: <reports@support.test>\r\nSubject: S\r\nMIME-Version: 1.0\r\n");
}

TEST_F(NetTest, TheWholeReportAfterSendErrorReport)
{
    ASSERT_TRUE(WriteTestFile("net\\app.log", "log text"));
    const CrashReportSeams saved = g_CrashReportSeams;
    g_CrashReportSeams.pfnShowDialog = AnswerSend;
    g_CrashReportSeams.pfnExit = [](int code) { g_iExitCode = code; };
    CrashMailConfig config{"reports@support.test", "senders.test", "127.0.0.1:" + Port("TW_SMTP_PORT")};
    // The sessions of the tests before have ended: this one is the next.
    const std::string session = NextSession("smtp-plain");
    SendCrashReportWith({"net\\app.log", "net\\absent.dmp"}, "", config);
    g_CrashReportSeams = saved;
    EXPECT_EQ(g_iExitCode, 1);

    const std::string mail = WaitForFile(session + ".eml");
    EXPECT_TRUE(Contains(mail, "Subject: Crash report data\r\n")) << mail;
    EXPECT_TRUE(Contains(mail, "From: Anonymous ")) << mail;
    EXPECT_TRUE(Contains(mail, "filename=\"app.txt\"\r\n\r\nbG9nIHRleHQ=\r\n")) << mail;
    EXPECT_FALSE(Contains(mail, "multipart")) << mail;
}

TEST_F(NetTest, HttpTransportPostsTheHitAndReusesItsConnection)
{
    CCaughtOutput output("transport-callback.txt");
    ASSERT_TRUE(output.IsCaught());
    CAsyncHttpClient client("TickwellTestAgent/1.0");
    client.SetSecure(false);
    client.SetHost("127.0.0.1");
    client.SetPort(static_cast<INTERNET_PORT>(std::atoi(Port("TW_HTTP_PORT").c_str())));
    client.SetHeaders("X-Test: one\nContent-Type: text/plain; charset=utf-8\n");
    EXPECT_EQ(client.GetConnectPort(), std::atoi(Port("TW_HTTP_PORT").c_str()));

    client.SendRequest("POST", "/g/collect?v=2&en=a%20b", "", "Application");
    const HINTERNET session = client.GetSession();
    const HINTERNET connection = client.GetConnection();
    ASSERT_NE(session, nullptr);
    ASSERT_NE(connection, nullptr);
    std::string first = WaitForFile("http-1.txt");
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.substr(0, first.find("\r\n")), "POST /g/collect?v=2&en=a%20b HTTP/1.1");
    EXPECT_TRUE(Contains(first, "User-Agent: TickwellTestAgent/1.0\r\n")) << first;
    EXPECT_TRUE(Contains(first, "Referer: Application\r\n")) << first;
    EXPECT_TRUE(Contains(first, "X-Test: one\r\n")) << first;
    EXPECT_TRUE(Contains(first, "Content-Length: 0\r\n")) << first;
    EXPECT_TRUE(first.size() >= 4 && first.substr(first.size() - 4) == "\r\n\r\n") << first;  // empty body

    client.Post("/second");
    EXPECT_EQ(client.GetSession(), session);
    EXPECT_EQ(client.GetConnection(), connection);
    const std::string second = WaitForFile("http-2.txt");
    EXPECT_EQ(second.substr(0, second.find("\r\n")), "POST /second HTTP/1.1");
    // Both are reported complete before the test ends: a report that came
    // later would land in what the next test catches.
    EXPECT_TRUE(output.WaitForCompletions(2)) << output.Text();
}

TEST_F(NetTest, CompletionIsReportedOnTheStandardOutput)
{
    // The status callback writes to the standard output: catch it in a file.
    std::string text;
    {
        CCaughtOutput output("callback.txt");
        ASSERT_TRUE(output.IsCaught());
        CAsyncHttpClient client("agent");
        client.SetSecure(false);
        client.SetHost("127.0.0.1");
        client.SetPort(static_cast<INTERNET_PORT>(std::atoi(Port("TW_HTTP_PORT").c_str())));
        client.Post("/done");
        output.WaitForCompletions(1);
        text = output.Text();
        // The request is finished and closed by the callback: closing the
        // client now must not close it a second time.
        client.Close();
        EXPECT_EQ(client.GetSession(), nullptr);
    }
    // The standard output is a text stream: its line feed is CR LF.
    EXPECT_EQ(text, "Status: Request complete: \r\n");
}

TEST(HttpClientTest, DefaultsFlagsAndHost)
{
    CAsyncHttpClient client("agent");
    EXPECT_TRUE(client.IsSecure());
    EXPECT_EQ(client.GetConnectPort(), INTERNET_DEFAULT_HTTPS_PORT);
    EXPECT_STREQ(client.GetHeaders(), "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8");
    client.SetSecure(false);
    EXPECT_EQ(client.GetConnectPort(), INTERNET_DEFAULT_HTTP_PORT);
    client.SetHost(nullptr);
    EXPECT_STREQ(client.GetConnectHost(), "localhost");

    const DWORD plain = CAsyncHttpClient::GetRequestFlags(false);
    const DWORD secure = CAsyncHttpClient::GetRequestFlags(true);
    EXPECT_EQ(plain, static_cast<DWORD>(INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES));
    EXPECT_EQ(secure, plain | INTERNET_FLAG_SECURE);
    // No certificate check is switched off: a certificate for another host
    // name or an expired one fails the request.
    for (DWORD ignore : {static_cast<DWORD>(INTERNET_FLAG_IGNORE_CERT_CN_INVALID),
                         static_cast<DWORD>(INTERNET_FLAG_IGNORE_CERT_DATE_INVALID)})
        EXPECT_EQ(0u, secure & ignore) << std::hex << ignore;
}

TEST(HttpClientTest, ARequestThatFailsAtOnceLeavesNothingOpen)
{
    CAsyncHttpClient client("agent");
    client.SetSecure(false);
    client.SetHost("127.0.0.1");
    // A verb with a blank is refused by HttpOpenRequest or HttpSendRequest
    // before anything goes out; either way nothing may stay open.
    EXPECT_FALSE(client.SendRequest("BAD VERB\r\n", "/", nullptr, nullptr));
    if (client.GetLastErrorCode() != ERROR_IO_PENDING)
    {
        EXPECT_EQ(client.GetRequest(), nullptr);
    }
}
