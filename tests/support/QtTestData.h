#pragma once

#include <QTest>

namespace corvenna::test {

// QFETCH as an expression, for comparisons that read better inline.
template <typename T>
const T& Fetch(const char* name) {
  return *static_cast<const T*>(QTest::qData(name, qMetaTypeId<T>()));
}

}  // namespace corvenna::test
