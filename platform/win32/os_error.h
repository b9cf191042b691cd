// "{description} (os error {code})": how a Win32 failure reads inside an error text.
#pragma once

#include <string>

namespace win32 {

// The system's description of `code` (a GetLastError value) and the code.
std::string os_error(unsigned long code);
// The same for the calling thread's last error.
std::string last_os_error();

}  // namespace win32
