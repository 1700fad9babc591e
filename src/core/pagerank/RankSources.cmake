# The offline PageRank source: Common Crawl's domain ranks, imported into a memory-mapped store.
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(PSL REQUIRED IMPORTED_TARGET libpsl)
pkg_check_modules(IDN2 REQUIRED IMPORTED_TARGET libidn2)
# ISA-L's igzip, for its speed.
pkg_check_modules(ISAL REQUIRED IMPORTED_TARGET libisal)
target_sources(corvenna_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/OpenRankScore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RegistrableDomain.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RankStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RankStoreLocation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DomainRanksReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RankImport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../net/StreamFetcher.cpp)
target_link_libraries(corvenna_core PRIVATE PkgConfig::ISAL PkgConfig::PSL PkgConfig::IDN2 Threads::Threads)
