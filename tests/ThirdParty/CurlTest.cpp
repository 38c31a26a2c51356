// libcurl starts up with Schannel for TLS and SMTP among its protocols. No
// network access: only the library's own state is checked.

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <string>

namespace
{
// Each test runs between its own global init and cleanup. If the assertion in SetUp fails, gtest
// skips the test body but still runs TearDown.
class Curl : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_EQ(CURLE_OK, curl_global_init(CURL_GLOBAL_ALL)); }
    void TearDown() override { curl_global_cleanup(); }
};

// The list ends with a null pointer. Whole names are compared, so "smtp" is not found through
// "smtps".
bool HasProtocol(const curl_version_info_data* pInfo, const char* szName)
{
    for (const char* const* p = pInfo->protocols; *p; ++p)
        if (std::string(*p) == szName)
            return true;
    return false;
}
}

TEST_F(Curl, EasyHandleTakesOptions)
{
    CURL* pCurl = curl_easy_init();
    ASSERT_NE(nullptr, pCurl);
    EXPECT_EQ(CURLE_OK, curl_easy_setopt(pCurl, CURLOPT_URL, "smtps://mail.invalid:465"));
    // setopt is variadic and reads this option as a long, so the enum is cast to that type.
    EXPECT_EQ(CURLE_OK, curl_easy_setopt(pCurl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL)));
    EXPECT_EQ(CURLE_OK, curl_easy_setopt(pCurl, CURLOPT_MAIL_FROM, "<sender@mail.invalid>"));
    curl_easy_cleanup(pCurl);
}

TEST_F(Curl, VersionReportsSchannelAndSmtp)
{
    const curl_version_info_data* pInfo = curl_version_info(CURLVERSION_NOW);
    ASSERT_NE(nullptr, pInfo);
    // Building a std::string from null is undefined, so this check must stop the test first.
    ASSERT_NE(nullptr, pInfo->ssl_version);
    EXPECT_NE(std::string::npos, std::string(pInfo->ssl_version).find("Schannel")) << pInfo->ssl_version;
    EXPECT_TRUE(pInfo->features & CURL_VERSION_SSL);
    EXPECT_TRUE(HasProtocol(pInfo, "smtp"));
    EXPECT_TRUE(HasProtocol(pInfo, "smtps"));
}
