// Fire-and-forget HTTP(S) requests through asynchronous WinINet.
#include "Engine/AsyncHttpClient.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// Starting values only: the constructor copies this text and the host below, and SetHeaders and
// SetHost free and replace the copies, never these literals.
const char* const kDefaultHeaders = "Accept-Encoding:gzip, deflate\nContent-Type: text/plain; charset=UTF-8";
// The analytics collection host: the client's usual peer.
const char* const kDefaultHost = "www.google-analytics.com";
}

// WinINet calls this, possibly on a thread of its own, so it works from the request's context
// alone and not from the client object. On completion it releases all that SendRequest left to it:
// the handle, the body copy and the context.
void CALLBACK AsyncHttpStatusCallback(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information,
                                      DWORD informationLength)
{
    if (status == INTERNET_STATUS_REQUEST_COMPLETE)
    {
        AsyncRequestContext* request = reinterpret_cast<AsyncRequestContext*>(context);
        if (!request)
            return;
        if (request->hRequest)
            InternetCloseHandle(request->hRequest);
        std::printf("Status: Request complete: %s\n", request->pBody ? request->pBody : "");
        std::fflush(stdout);
        // The body came from strdup and the context from new, so each needs its own way of
        // release.
        std::free(request->pBody);
        delete request;
    }
    else if (status == INTERNET_STATUS_COOKIE_HISTORY && information &&
             informationLength >= sizeof(InternetCookieHistory))
    {
        const InternetCookieHistory* history = static_cast<const InternetCookieHistory*>(information);
        if (history->fAccepted)
            std::printf("Cookie Accepted\n");
        if (history->fLeashed)
            std::printf("Cookie Leashed\n");
        if (history->fDowngraded)
            std::printf("Cookie Downgraded\n");
        if (history->fRejected)
            std::printf("Cookie Rejected\n");
    }
}

CAsyncHttpClient::CAsyncHttpClient(const char* userAgent)
    : m_pHost(CopyText(kDefaultHost)), m_pHeaders(CopyText(kDefaultHeaders)),
      m_strUserAgent(userAgent ? userAgent : "")
{
}

CAsyncHttpClient::~CAsyncHttpClient()
{
    delete[] m_pHost;
    delete[] m_pHeaders;
}

// The copy belongs to the caller and must be released with delete[]. A null text stays null;
// otherwise the terminating zero is copied too, so "abc" takes 4 bytes.
char* CAsyncHttpClient::CopyText(const char* text)
{
    if (!text)
        return nullptr;
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length + 1);
    return copy;
}

// The old text is freed before the new one is copied, so the argument must not point into the
// current headers. Null is allowed: SendRequest then adds no headers.
void CAsyncHttpClient::SetHeaders(const char* headers)
{
    delete[] m_pHeaders;
    m_pHeaders = CopyText(headers);
}

// An open connection keeps its old host, because Connect reuses the handle. Call Disconnect first
// for the new host to take effect.
void CAsyncHttpClient::SetHost(const char* host)
{
    delete[] m_pHost;
    m_pHost = CopyText(host);
}

// The agent is handed over when the session is opened; a session already open keeps the earlier
// one until Close.
void CAsyncHttpClient::SetUserAgent(const char* agent)
{
    m_strUserAgent = agent ? agent : "";
}

// Call this straight after the WinINet function, before another call can change the thread's last
// error. Success leaves the earlier m_dwLastError in place.
bool CAsyncHttpClient::CheckResult(bool ok)
{
    if (!ok)
        m_dwLastError = GetLastError();
    return ok;
}

// A port of 0 means none was chosen: the scheme then decides, 443 for HTTPS and 80 for HTTP.
INTERNET_PORT CAsyncHttpClient::GetConnectPort() const
{
    if (m_wPort)
        return m_wPort;
    return m_bSecure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT;
}

DWORD CAsyncHttpClient::GetRequestFlags(bool secure)
{
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_COOKIES;
    // The certificate is checked in full, its host name included.
    if (secure)
        flags |= INTERNET_FLAG_SECURE;
    return flags;
}

bool CAsyncHttpClient::Open(const char* agent)
{
    if (!m_hSession)
        m_hSession = InternetOpenA(agent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, INTERNET_FLAG_ASYNC);
    // Handles made from the session later inherit its callback, so it has to be set before Connect
    // and SendRequest create theirs.
    if (m_hSession)
        InternetSetStatusCallbackA(m_hSession, AsyncHttpStatusCallback);
    return CheckResult(m_hSession != nullptr);
}

// Opens the session if needed and keeps an existing connection, so SendRequest can call it every
// time at little cost.
bool CAsyncHttpClient::Connect()
{
    if (!Open(m_strUserAgent.c_str()))
        return false;
    if (!m_hConnection)
        m_hConnection = InternetConnectA(m_hSession, GetConnectHost(), GetConnectPort(), nullptr, nullptr,
                                         INTERNET_SERVICE_HTTP, 0, reinterpret_cast<DWORD_PTR>(this));
    return CheckResult(m_hConnection != nullptr);
}

// True means that the send finished at once. A send still under way returns false with
// ERROR_IO_PENDING in m_dwLastError, so false alone does not tell a caller that the request
// failed.
bool CAsyncHttpClient::SendRequest(const char* verb, const char* path, const char* body, const char* referrer)
{
    if (!Connect())
        return false;

    AsyncRequestContext* context = new AsyncRequestContext;
    // The send may outlast this call, so it works on a copy of the body and not on the caller's
    // text.
    context->pBody = body ? strdup(body) : nullptr;
    const char* acceptTypes[] = {nullptr};
    HINTERNET request = HttpOpenRequestA(m_hConnection, verb, path, nullptr, referrer, acceptTypes,
                                         GetRequestFlags(m_bSecure), reinterpret_cast<DWORD_PTR>(context));
    if (!request)
    {
        m_dwLastError = GetLastError();
        std::free(context->pBody);
        delete context;
        return false;
    }
    m_hRequest = request;
    // Until the send has been accepted the handle is this client's to close; the flag turns true
    // when the callback takes over.
    m_bRequestInCallback = false;
    context->hRequest = request;

    const DWORD bodyLength = body ? static_cast<DWORD>(std::strlen(body)) : 0;
    // A length of -1 lets WinINet measure the zero-terminated headers itself; with null headers
    // the length must be 0.
    if (HttpSendRequestA(request, m_pHeaders, m_pHeaders ? static_cast<DWORD>(-1) : 0, context->pBody,
                         bodyLength))
    {
        m_bRequestInCallback = true;
        return true;
    }
    const DWORD error = GetLastError();
    m_dwLastError = error;
    if (error == ERROR_IO_PENDING)
    {
        // The status callback owns the context and the handle from here.
        m_bRequestInCallback = true;
        return false;
    }
    // Failed at once: no completion will come, so nothing may stay behind.
    InternetCloseHandle(request);
    m_hRequest = nullptr;
    std::free(context->pBody);
    delete context;
    return false;
}

void CAsyncHttpClient::CloseRequest()
{
    // A request under way is closed by the status callback when it
    // completes; closing it here as well would close a handle twice.
    if (m_hRequest && !m_bRequestInCallback)
        InternetCloseHandle(m_hRequest);
    m_hRequest = nullptr;
    m_bRequestInCallback = false;
}

// Handles are closed from the inside out: request, connection, then the session in Close. The next
// SendRequest opens again what is missing.
void CAsyncHttpClient::Disconnect()
{
    CloseRequest();
    if (m_hConnection)
        InternetCloseHandle(m_hConnection);
    m_hConnection = nullptr;
}

void CAsyncHttpClient::Close()
{
    Disconnect();
    if (m_hSession)
        InternetCloseHandle(m_hSession);
    m_hSession = nullptr;
}
