#pragma once

// The boot screen file (.tbs): 512 bytes as decimal text, one byte a line.
// Qt Core only, so that the editor and marker-tool's download share the same rules.

#include <QByteArray>
#include <QPoint>

#include <array>
#include <functional>

class QIODevice;

namespace BootScreen {

inline constexpr int ByteCount = 512;
inline constexpr int PageCount = 4;
inline constexpr int ColumnsPerPage = 128;
inline constexpr int BitsPerByte = 8;
inline constexpr int CellColumns = PageCount * BitsPerByte; // 32 across
inline constexpr int CellRows = ColumnsPerPage;             // 128 down

// One entry per byte in file order. Entries keep whatever a file said (even out of
// range); only their low 8 bits are drawn or downloaded.
using Entries = std::array<int, ByteCount>;

struct BitPosition {
    int byteIndex = 0;
    int bit = 0;
    friend bool operator==(const BitPosition &, const BitPosition &) = default;
};

// Byte k, bit j lights cell X = 31 - (8 * page + j), Y = column: page 0 holds the eight
// right-most columns of the screen, and a byte's columns run down it.
QPoint cellOf(int byteIndex, int bit);
BitPosition bitOf(QPoint cell);

// The line end files are written with: CR LF by Windows programs, LF by the others. Every
// reader takes both.
enum class LineEnd { Lf, CrLf };
#ifdef Q_OS_WIN
inline constexpr LineEnd PlatformLineEnd = LineEnd::CrLf;
#else
inline constexpr LineEnd PlatformLineEnd = LineEnd::Lf;
#endif

// The file text: every entry in decimal, each followed by the line end (the last one too).
QByteArray toText(const Entries &entries, LineEnd lineEnd = PlatformLineEnd);

// The 512 bytes as the marker receives them: the low 8 bits of each entry.
QByteArray toBytes(const Entries &entries);

// What the line rule made of one of the first 512 lines.
struct LineOutcome {
    int lineNumber = 0;      // 1-based
    bool setsEntry = false;  // false: the entry stays as it was
    bool plainByte = false;  // digits only, 0 to 255: the entry holds exactly what the line says
};
using LineObserver = std::function<void(const LineOutcome &)>;

// Applies the first 512 lines of `in` to `entries`. A line of one to three characters
// before its LF (a CR right before the LF is dropped) sets its entry to their decimal
// value, or 0 when they are not a number; any other line, a last line without LF and
// the end of the data leave the entry as it was. Lines of any length are skipped
// without being held in memory. `observe`, when given, hears the outcome of every line
// read.
void readLines(QIODevice &in, Entries &entries, const LineObserver &observe = {});

} // namespace BootScreen
