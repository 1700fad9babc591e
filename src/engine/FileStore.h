#pragma once

#include <QString>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

class QIODevice;

namespace corvenna {

// Raised when a file cannot be opened for reading; the message names the path and the reason.
class FileOpenError final : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Whether a pipe or FIFO is read. Its open waits for a writer and its end for the writer's end,
// which the command line asks for (a list as <(command)) and the window must not wait on.
enum class PipeReading { Refused, Read };

// The whole file's bytes. Throws FileOpenError ("Cannot open file \"<path>\". <reason>").
std::string ReadFileBytes(const QString& path, PipeReading pipes = PipeReading::Refused);

// Writes bytes to path through a temporary file renamed into place only when every byte was
// written, so a failed save leaves the old file as it was; a device or pipe is written to
// directly. Returns an empty string on success, else a message with the path and the system's
// reason.
QString WriteFileBytes(const QString& path, std::string_view bytes);

// Takes an output's bytes a piece at a time.
using ByteSink = std::function<void(std::string_view)>;
// Makes an output, handing its bytes to the sink it is given.
using ByteWriter = std::function<void(const ByteSink&)>;

// As WriteFileBytes, for bytes that `write` hands to the sink it is given a piece at a time, so
// that a large output is never whole in memory. After a write falls short the sink drops the rest.
QString WriteFileFrom(const QString& path, const ByteWriter& write);

// Writes every byte to an open device; returns the device's error text when a write falls short.
QString WriteAll(QIODevice& device, std::string_view bytes);

}  // namespace corvenna
