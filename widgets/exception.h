#pragma once
// The base exception class of the component library.
#include <exception>
#include <string>

namespace vesmira::widgets {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}
  const std::string& Message() const { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

}  // namespace vesmira::widgets
