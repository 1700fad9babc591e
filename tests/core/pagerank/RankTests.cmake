# The offline PageRank source's tests: score, domain, store, import. zlib writes the synthetic
# files, so the inflating side is checked against another implementation.
find_package(ZLIB REQUIRED)
set(_rank_dir ${CMAKE_CURRENT_LIST_DIR})
corvenna_gtest(test_rank_score SOURCES ${_rank_dir}/OpenRankScoreTest.cpp)
corvenna_gtest(test_rank_domain SOURCES ${_rank_dir}/RegistrableDomainTest.cpp)
corvenna_gtest(test_rank_store SOURCES ${_rank_dir}/RankStoreTest.cpp LIBS corvenna_testsupport ZLIB::ZLIB)
corvenna_gtest(test_rank_import SOURCES ${_rank_dir}/RankImportTest.cpp LIBS corvenna_testsupport ZLIB::ZLIB)
