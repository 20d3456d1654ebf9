#pragma once

#include <QByteArray>

#include <cstdio>
#include <cstdlib>

// An invariant a target must keep. A broken one aborts, so that libFuzzer keeps the input as a
// crash and the corpus replay fails on it.
#define FUZZ_CHECK(condition)                                                                     \
    do {                                                                                          \
        if (!(condition)) {                                                                       \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #condition, __FILE__,        \
                         __LINE__);                                                               \
            std::abort();                                                                         \
        }                                                                                         \
    } while (0)

// Once per process: a QCoreApplication (some readers need one) and no log output, which would
// otherwise cost more than the parsing itself.
void fuzzSetUp();

inline QByteArray fuzzBytes(const unsigned char *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}
