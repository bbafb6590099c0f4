#pragma once
// Names of accounts, from the password database.
#include <sys/types.h>

#include <string>

namespace platform {

// The account's name, or "uid N" for an account the password database does not know.
std::string account_name(uid_t uid);

// Whether the password database knows an account called `name`.
bool account_exists(const std::string& name);

}  // namespace platform
