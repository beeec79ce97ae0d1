// Writes the drawing "ovira.ps": an Encapsulated PostScript file whose data
// lines are also tagged records. Owns psFile, drawingOpen, bboxLinePos,
// currentPen and drawBox; every other layer writes into the drawing only
// through here. The drawing goes to its file, to the model's capture or
// nowhere; the bytes are the same.
#include <cstdarg>  // va_list: formatted text into a stream
#include <cstdio>   // vsnprintf, fseek, setvbuf
#include <cstring>  // strlen
#include <string>   // the text of a plane kept apart from the file
#include <vector>   // a formatted line too long for the stack

#include "model/model.h"
#include "output/format.h"
#include "output/output.h"

namespace {

// Prolog lines 4 to 52; lines 1 to 3 and 53 on carry numbers.
const char* const PROLOG[] = {
    "%%Pages: 1",
    "%%EndComment",
    "save",
    "/color { false } def",
    "/color2 { false } def",
    "/penwidth {[0.001 0.001 0.005 0.050 0.001]} def",
    "/pengray {[0.000 0.000 0.000 0.000 0.700]} def",
    "/penred {[0.000 0.000 0.000 1.000 0.700]} def",
    "/pengreen {[0.000 0.000 0.000 0.000 0.700]} def",
    "/penblue {[0.000 1.000 0.000 0.000 0.700]} def",
    "/colorblue {[0 1 0 1 0 1 0 1]} def",
    "/colorred {[0 0 1 1 0 0 1 1]} def",
    "/colorgreen {[0 0 0 0 1 1 1 1]} def",
    "/m { moveto } def",
    "/s { stroke } def",
    "/l { /liney exch def /linex exch def",
    "    m linex liney lineto s} def",
    "/a { /arced exch def /arcst exch def",
    "/arcr exch def /arcy exch def",
    "/arcx exch def arcst cos arcr mul arcx add",
    "arcst sin arcr mul arcy add m ",
    "arcx arcy arcr arcst arced arc s} def",
    "/C { /col exch def  color2 {",
    "colorred col get",
    "colorgreen col get",
    "colorblue col get",
    "setrgbcolor",
    "} if } def",
    "/p { dup penwidth exch get setlinewidth",
    "     color { /col exch def",
    "        penred col get pengreen col get",
    "        penblue col get setrgbcolor ",
    "     } {pengray exch get setgray }",
    "     ifelse  } def",
    "/rm { rmoveto } def",
    "/rl { rlineto } def",
    "/tt {pop} def",
    "/ar { } def",
    "/cm {} def",
    "/cl {} def",
    "/crm {} def",
    "/crl {} def",
    "/cp {} def",
    "/ct {} def",
    "/ca {} def",
    "/cc {} def",
    "/cC {} def",
    "% 50 50 m 500 0 rl 0 500 rl -500 0 rl",
    "% closepath clip newpath",
};

const char* const TRAILER[] = {
    "%# EndData", "%%Trailer", "restore", "showpage", "%%EndTrailer", "%%EOF",
};

// Bounding-box values are written " %6d"; this range keeps the rewritten
// line as long as the placeholder.
constexpr double BBOX_LOWEST = -99999.0;
constexpr double BBOX_HIGHEST = 999999.0;

// The bounding-box line, always as long as its placeholder (see the range
// of pageCoordinate); returns its length.
int boundingBoxLine(char* line, size_t size, const int box[4]) {
    return std::snprintf(line, size, "%%%%BoundingBox: %6d %6d %6d %6d\n", box[0], box[1], box[2], box[3]);
}

// The first two lines, after which the bounding box stands.
const char* const HEADER = "%!PS-Adobe-3.0 EPSF-3.0\n%%Creater: PS-META-FILE(Ovira 4.5)\n";

// A number in a fixed field ("%<width>.<decimals>f"), with a blank in front
// when it fills its whole field, so that two numbers never fuse into one
// token.
char* separated(char* out, double value, int width, int decimals) {
    char* end = format::fixed(out + 1, value, width, decimals);
    if (out[1] == ' ') {
        std::memmove(out, out + 1, static_cast<size_t>(end - out - 1));
        return end - 1;
    }
    out[0] = ' ';
    return end;
}
char* field8(char* out, double value) { return separated(out, value, 8, 3); }

struct Field {
    char text[format::FIXED_CHARS + 2];
};
Field separatedField(double value, int width, int decimals) {
    Field f;
    *separated(f.text, value, width, decimals) = '\0';
    return f;
}

// An atom name as it stands in a record. A name cut from a short line holds
// its line end, and a carriage return or line feed would end the comment the
// name stands in, so the rest of the record would run as PostScript: both
// are written as blanks.
struct RecordName {
    char text[ATOM_NAME_SIZE] = {};
};
RecordName recordName(const char* name) {
    RecordName r;
    for (int k = 0; k < ATOM_NAME_SIZE - 1 && name[k]; ++k)
        r.text[k] = name[k] == '\r' || name[k] == '\n' ? ' ' : name[k];
    return r;
}

void widenMax(double& bound, double value) {
    if (value > bound) bound = value;
}
void widenMin(double& bound, double value) {
    if (value < bound) bound = value;
}

// One page coordinate of the bounding box, truncated toward zero.
int pageCoordinate(const Model& m, double value) {
    double page = ((value * 50.0) * m.drawScale) + 300.0;
    if (!(page >= BBOX_LOWEST)) page = BBOX_LOWEST;
    if (page > BBOX_HIGHEST) page = BBOX_HIGHEST;
    return static_cast<int>(page);
}

}  // namespace

void writeDrawingText(Model& m, const char* text, size_t length) {
    if (m.drawingCapture)
        m.drawingCapture->append(text, length);
    else if (m.psFile)
        std::fwrite(text, 1, length, m.psFile);
}

void writeLogText(Model& m, const char* text, size_t length) {
    if (m.logCapture)
        m.logCapture->append(text, length);
    else if (m.logFile)
        std::fwrite(text, 1, length, m.logFile);
}

namespace {

// printf-formatted text into one of the streams: on the stack when it fits,
// as any fixed field of a huge number may not.
__attribute__((format(printf, 3, 0))) void writeFormatted(Model& m, void (*write)(Model&, const char*, size_t),
                                                          const char* format, va_list args) {
    char line[512];
    va_list again;
    va_copy(again, args);
    int n = std::vsnprintf(line, sizeof line, format, args);
    if (n >= 0 && static_cast<size_t>(n) < sizeof line) {
        write(m, line, static_cast<size_t>(n));
    } else if (n > 0) {
        std::vector<char> longer(static_cast<size_t>(n) + 1);
        std::vsnprintf(longer.data(), longer.size(), format, again);
        write(m, longer.data(), static_cast<size_t>(n));
    }
    va_end(again);
}

}  // namespace

void printLog(Model& m, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(m, writeLogText, format, args);
    va_end(args);
}

void printDrawing(Model& m, const char* format, ...) {
    va_list args;
    va_start(args, format);
    writeFormatted(m, writeDrawingText, format, args);
    va_end(args);
}

void flushLog(Model& m) {
    if (!m.logCapture && m.logFile) std::fflush(m.logFile);
}

void bufferStream(FILE* file, char* buffer, size_t size) { std::setvbuf(file, buffer, _IOFBF, size); }

int closeStream(FILE* file) {
    bool failed = std::ferror(file) != 0;
    if (std::fclose(file) != 0) failed = true;
    return failed ? 0 : 1;
}

// A null file name opens the drawing into the model's capture, or nowhere
// when it has none.
int openDrawing(Model& m, const char* fileName) {
    if (fileName) {
        m.psFile = std::fopen(fileName, "w+");
        if (!m.psFile) return raiseFatal(m, Fatal::CantOpenOutputFile);
        m.drawingBuffer.resize(OUTPUT_BUFFER_SIZE);
        bufferStream(m.psFile, m.drawingBuffer.data(), m.drawingBuffer.size());
    }
    m.drawingOpen = 1;
    m.currentPen = -1;
    writeDrawingText(m, HEADER, std::strlen(HEADER));
    m.bboxLinePos = static_cast<long>(std::strlen(HEADER));
    const int placeholder[4] = {0, 0, 0, 0};
    char line[64];
    writeDrawingText(m, line, static_cast<size_t>(boundingBoxLine(line, sizeof line, placeholder)));
    for (const char* prolog : PROLOG) printDrawing(m, "%s\n", prolog);
    printDrawing(m, "%10.4f%10.4f translate\n", 300.0, 300.0);
    printDrawing(m, "%10.4f%10.4f scale\n", 50.0, 50.0);
    printDrawing(m, "%% View Control\n");
    const Field scale = separatedField(m.drawScale, 10, 4);
    printDrawing(m, "%s%s scale\n", scale.text, scale.text);
    printDrawing(m, "%10.4f%10.4f translate\n", 0.0, 0.0);
    printDrawing(m, "%%%%EndProlog\n%%# StartData\n");
    printDrawing(m, "%%# ORIGIN=%10.6f%10.6f%10.6f\n", m.origin[0], m.origin[1], m.origin[2]);
    flushDrawing(m);
    return 1;
}

// The bounding box is patched in place at bboxLinePos; when nothing was drawn
// it becomes 0 0 1 1, since an empty box stops EPS croppers.
int closeDrawing(Model& m) {
    if (!m.drawingOpen) return raiseFatal(m, Fatal::OutputFileCloseError);
    for (const char* trailer : TRAILER) printDrawing(m, "%s\n", trailer);
    const double* box = m.drawBox;
    int page[4] = {0, 0, 1, 1};
    if (box[0] <= box[2] && box[1] <= box[3])
        for (int k = 0; k < 4; ++k) page[k] = pageCoordinate(m, box[k]);
    char line[64];
    int n = boundingBoxLine(line, sizeof line, page);
    if (m.drawingCapture) {
        m.drawingCapture->replace(static_cast<size_t>(m.bboxLinePos), static_cast<size_t>(n), line,
                                  static_cast<size_t>(n));
    } else if (m.psFile) {
        if (std::fseek(m.psFile, m.bboxLinePos, SEEK_SET) != 0) m.drawingWriteError = 1;
        else std::fwrite(line, 1, static_cast<size_t>(n), m.psFile);
        if (!closeStream(m.psFile)) m.drawingWriteError = 1;
        m.psFile = nullptr;
    }
    m.drawingOpen = 0;
    return 1;
}

// cols: "ca", u v radius %8.3f, start end %5d, " a % ", w %8.3f, 4 blanks, name %-6s
int drawArc(Model& m, double u, double v, double w, double radius, int startDeg, int endDeg,
            const char* name) {
    char line[4 * (format::FIXED_CHARS + 2) + 64];
    char* p = format::literal(line, "ca  ");
    p = field8(p, u);
    p = field8(p, v);
    p = field8(p, radius);
    p = format::integer(p, startDeg, 5);
    p = format::integer(p, endDeg, 5);
    p = format::literal(p, " a % ");
    p = field8(p, w);
    p = format::literal(p, "    ");
    p = format::left(p, recordName(name).text, 6);
    *p++ = '\n';
    writeDrawingText(m, line, static_cast<size_t>(p - line));
    // Both end points always count; a side of the circle counts when the arc
    // passes through its angle (the 0-degree side only as an end point).
    double* box = m.drawBox;  // u min, v min, u max, v max
    const int ends[2] = {startDeg, endDeg};
    for (int k : ends) widenMax(box[2], radius * m.cosTable[k] + u);
    if (startDeg <= 180 && endDeg >= 180) widenMin(box[0], u - radius);
    for (int k : ends) widenMin(box[0], radius * m.cosTable[k] + u);
    if (startDeg <= 90 && endDeg >= 90) widenMax(box[3], v + radius);
    for (int k : ends) widenMax(box[3], radius * m.sinTable[k] + v);
    if (startDeg <= 270 && endDeg >= 270) widenMin(box[1], v - radius);
    for (int k : ends) widenMin(box[1], radius * m.sinTable[k] + v);
    return 1;
}

// cols: "cl", uA vA uB vB %8.3f, " l % ", wA wB %8.3f, names %-6s
int drawLine(Model& m, double uA, double vA, double wA, double uB, double vB, double wB,
             const char* nameA, const char* nameB) {
    char line[6 * (format::FIXED_CHARS + 2) + 64];
    char* p = format::literal(line, "cl  ");
    p = field8(p, uA);
    p = field8(p, vA);
    p = field8(p, uB);
    p = field8(p, vB);
    p = format::literal(p, " l % ");
    p = field8(p, wA);
    p = field8(p, wB);
    *p++ = ' ';
    p = format::left(p, recordName(nameA).text, 6);
    *p++ = ' ';
    p = format::left(p, recordName(nameB).text, 6);
    *p++ = '\n';
    writeDrawingText(m, line, static_cast<size_t>(p - line));
    double* box = m.drawBox;
    widenMin(box[0], uA);
    widenMin(box[0], uB);
    widenMax(box[2], uA);
    widenMax(box[2], uB);
    widenMin(box[1], vA);
    widenMin(box[1], vB);
    widenMax(box[3], vA);
    widenMax(box[3], vB);
    return 1;
}

// The cache holds the pen role, not its pen number.
int selectPen(Model& m, int penRole) {
    if (penRole == m.currentPen) return 1;
    m.currentPen = penRole;
    char line[40];
    char* p = format::literal(line, "cp  ");
    p = format::integer(p, m.penTable[penRole - 1], 7);
    p = format::literal(p, " p\n");
    writeDrawingText(m, line, static_cast<size_t>(p - line));
    return 1;
}

int selectColor(Model& m, int colorCode) {
    char line[40];
    char* p = format::literal(line, "cC ");
    p = format::integer(p, colorCode, 2);
    p = format::literal(p, " C\n");
    writeDrawingText(m, line, static_cast<size_t>(p - line));
    return 1;
}

// The title stands in a PostScript string: its specials get a backslash, and
// the 40 columns count the characters as written.
int writeTitle(Model& m, const char* text) {
    char escaped[2 * TITLE_SIZE + 1];
    int n = 0;
    for (const char* c = text; *c && n < 2 * TITLE_SIZE - 1; ++c) {
        if (*c == '\\' || *c == '(' || *c == ')') escaped[n++] = '\\';
        escaped[n++] = *c;
    }
    escaped[n] = '\0';
    char line[2 * TITLE_SIZE + 64];
    char* p = format::literal(line, "ct (");
    p = format::left(p, escaped, 40);
    p = format::literal(p, ") tt\n");
    writeDrawingText(m, line, static_cast<size_t>(p - line));
    return 1;
}

// A message is on its way to the file at once.
int writeMessage(Model& m, const char* text) {
    char line[LINE_BUFFER_SIZE + 16];
    char* p = format::literal(line, "%# mess ");
    p = format::left(p, text, 40);
    *p++ = '\n';
    writeDrawingText(m, line, static_cast<size_t>(p - line));
    flushDrawing(m);
    return 1;
}

void writeComment(Model& m, const char* text) {
    writeDrawingText(m, "%# ", 3);
    writeDrawingText(m, text, std::strlen(text));
    writeDrawingText(m, "\n", 1);
}

int flushDrawing(Model& m) {
    if (!m.drawingCapture && m.psFile) std::fflush(m.psFile);
    return 1;
}

int defineMesh(Model& m, int view) {
    char line[64];
    int n = std::snprintf(line, sizeof line, "cc /mesh {%d} def\n", view);
    writeDrawingText(m, line, static_cast<size_t>(n));
    return 1;
}

int beginViewGroup(Model& m, int view) {
    char line[128];
    int n = std::snprintf(line, sizeof line,
                          "cc save mesh %d ne { \n"
                          "cc -100 -100 m 0 0 rl 0 0 rl 0 0 rl 0 0 rl clip newpath } if\n",
                          view);
    writeDrawingText(m, line, static_cast<size_t>(n));
    return 1;
}

// Row k of the reverse matrix, its columns taken in the view's order u, v, w.
int writeReverseMatrix(Model& m) {
    for (int k = 1; k <= 3; ++k) {
        const double* row = m.reverseMatrix[k - 1];
        char line[4 * format::FIXED_CHARS];
        int n = std::snprintf(line, sizeof line, "%%# RVMT%1d =%10.6f%10.6f%10.6f\n", k, row[m.axisU],
                              row[m.axisV], row[m.axisW]);
        writeDrawingText(m, line, static_cast<size_t>(n));
    }
    return 1;
}

int endViewGroup(Model& m) {
    writeDrawingText(m, "cc restore\n", 11);
    return 1;
}
