// The one fatal-error mechanism: a violated invariant (an inconsistent editor
// description, an index out of range, a cell borrowed while already borrowed)
// raises Fault. The CLAP glue's fault barrier catches it and reports
// "Plugin panicked"; nothing lets it cross a C boundary.
//
// Never raised on the audio road in normal operation.
#pragma once

#include <exception>
#include <string>

class Fault : public std::exception {
public:
    explicit Fault(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

[[noreturn]] void fault(std::string message);
