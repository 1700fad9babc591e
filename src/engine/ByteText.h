#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace corvenna {

// Cell bytes are UTF-8 on this platform: text goes to and from Qt without any other change.
QString FromBytes(std::string_view bytes);
std::string ToBytes(const QString& text);

}  // namespace corvenna
