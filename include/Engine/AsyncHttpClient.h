#pragma once
// Fire-and-forget HTTP(S) requests through WinINet in asynchronous mode.
//
// The session and the connection are made on the first request and kept for
// the life of the process; every request owns a small context that the status
// callback frees when WinINet reports the request complete. Nothing waits for
// an answer and nothing reads a response. No dependency on the renderer: the
// settings program uses the same class.

#include <windows.h>
#include <wininet.h>

#include <string>

// One request under way: owned by the status callback once the request runs.
struct AsyncRequestContext
{
    HINTERNET hRequest = nullptr;
    char* pBody = nullptr;  // strdup'ed copy of the body, freed with free()
};

// The WinINet status callback of every client: closes a finished request and
// frees its context; reports cookie decisions on the standard output.
void CALLBACK AsyncHttpStatusCallback(HINTERNET handle, DWORD_PTR context, DWORD status, LPVOID information,
                                      DWORD informationLength);

class CAsyncHttpClient
{
public:
    explicit CAsyncHttpClient(const char* userAgent);
    // Frees the texts only: open handles stay with the process (a request
    // may still be in flight).
    virtual ~CAsyncHttpClient();
    CAsyncHttpClient(const CAsyncHttpClient&) = delete;
    CAsyncHttpClient& operator=(const CAsyncHttpClient&) = delete;

    bool Open(const char* agent);
    bool Connect();
    // True when the request completed at once; false when it failed or runs
    // on (ERROR_IO_PENDING, then GetLastErrorCode() is 997).
    virtual bool SendRequest(const char* verb, const char* path, const char* body, const char* referrer);
    bool Get(const char* path, const char* referrer) { return SendRequest("GET", path, nullptr, referrer); }
    bool Head(const char* path, const char* referrer) { return SendRequest("HEAD", path, nullptr, referrer); }
    bool Post(const char* path) { return SendRequest("POST", path, "", "Application"); }

    void CloseRequest();
    void Disconnect();
    void Close();

    void SetHeaders(const char* headers);
    void SetHost(const char* host);
    void SetUserAgent(const char* agent);
    void SetSecure(bool secure) { m_bSecure = secure; }
    // 0: the scheme's port (443 secure, 80 plain). Another port serves a
    // local test server.
    void SetPort(INTERNET_PORT port) { m_wPort = port; }
    bool CheckResult(bool ok);

    const char* GetHeaders() const { return m_pHeaders; }
    const char* GetHost() const { return m_pHost; }
    const std::string& GetUserAgent() const { return m_strUserAgent; }
    bool IsSecure() const { return m_bSecure; }
    DWORD GetLastErrorCode() const { return m_dwLastError; }
    HINTERNET GetSession() const { return m_hSession; }
    HINTERNET GetConnection() const { return m_hConnection; }
    HINTERNET GetRequest() const { return m_hRequest; }

    // The host a connection goes to ("localhost" without one), its port and
    // the flags of HttpOpenRequestA.
    const char* GetConnectHost() const { return m_pHost ? m_pHost : "localhost"; }
    INTERNET_PORT GetConnectPort() const;
    static DWORD GetRequestFlags(bool secure);

private:
    static char* CopyText(const char* text);

    HINTERNET m_hSession = nullptr;
    HINTERNET m_hConnection = nullptr;
    HINTERNET m_hRequest = nullptr;
    bool m_bRequestInCallback = false;  // m_hRequest belongs to the status callback
    DWORD m_dwLastError = 0;
    bool m_bSecure = true;
    INTERNET_PORT m_wPort = 0;
    char* m_pHost = nullptr;
    char* m_pHeaders = nullptr;
    std::string m_strUserAgent;
};
