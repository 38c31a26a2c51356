#pragma once
// The maker's addresses that the programs show to their users. Error texts
// that name them are keys of the language table, so a change here must be
// made in its translations as well (a test checks that they agree).

constexpr const char* kMakerHelpPage = "https://www.quorvane.com/support";
constexpr const char* kMakerSupportMail = "support@quorvane.com";
