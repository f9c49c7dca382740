/*
 * Turns a line-based text score into a Song of timed notes, and a Song into the bytes of a MIDI
 * file. Parser::Run first reads every line into instruments, sections and a form, then compiles
 * the sections in form order at a growing tick offset, so a section named twice is compiled twice.
 * The Compile methods combine part lines with the section's chord spans and hand new notes to Add,
 * which collects them in the instrument. Once the whole form is laid out, Run sorts the notes,
 * cuts overlaps and fills the Song. A mistake in the score throws ScoreError with its line, so no
 * partial Song comes back. WriteMidi needs only the finished Song.
 */
#include "tools/midigen/Score.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>
#include <optional>
#include <sstream>

namespace slingcell::midigen {

namespace {

// "Am7/G" becomes root 9, bass 7 and intervals 0, 3, 7, 10. Only CompileBass reads the bass;
// Voicing builds its notes from the root and the intervals.
struct Chord {
    int root = 0;  // pitch class 0..11
    int bass = 0;  // pitch class of the lowest note (slash chords)
    std::vector<int> intervals;  // semitones above the root, ascending, first 0
};

// The spans of a section follow each other without gaps from tick 0 to its last bar. CompileStab
// relies on this to find a chord at every hit.
struct ChordSpan {
    Chord chord;
    int64_t start = 0;  // ticks from the section start
    int64_t length = 0;
};

// Notes from every pass through the form gather in the one part, so an instrument carries its
// whole track by the end. The velocity is a default that part lines can override, and transpose is
// not applied to drums.
struct Instrument {
    Part part;  // settings only; notes are added while compiling sections
    int velocity = 90;
    int transpose = 0;
    bool drums = false;
};

// A part line is stored as text because it can only be compiled once its section's place in the
// form is known. Directive refuses an empty one, so args[0] exists.
struct PartLine {
    std::string part;
    int line = 0;
    std::vector<std::string> args;  // the words after the part name
    std::string rest;  // the text after the part name, for bar lines
};

// A missing tempo means the score's general tempo applies, and a chordLine of 0 means no chord
// line has been read yet. The bar count comes from the chord line, and written bars must match it.
struct Section {
    std::string name;
    int line = 0;
    std::optional<double> tempo;
    int chordLine = 0;
    std::vector<ChordSpan> chords;
    int bars = 0;
    std::vector<PartLine> lines;
};

std::vector<std::string> Words(std::string_view s) {
    std::vector<std::string> out;
    std::istringstream in{std::string(s)};
    std::string w;
    while (in >> w) out.push_back(w);
    return out;
}

// The casts matter: std::isspace is undefined for negative values, which a plain char can hold for
// non-ASCII text.
std::string Trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

class Parser {
public:
    // Only a view and a reference are kept, so the text and the file name must outlive the parser.
    // ParseScore meets this by building and running it in one expression.
    Parser(std::string_view text, const std::string& file) : text(text), file(file) {}

    Song Run();

private:
    // Being noreturn, it lets callers go straight on after a failed check, as Duration does in its
    // last branch.
    [[noreturn]] void Fail(int line, const std::string& message) const { throw ScoreError(file, line, message); }

    int Int(int line, const std::string& word, int lo, int hi) const;
    double Number(int line, const std::string& word, double lo, double hi) const;
    int64_t Duration(int line, std::string_view word) const;
    int Pitch(int line, std::string_view word) const;
    int PitchClass(int line, std::string_view word, size_t& pos) const;
    Chord ParseChord(int line, const std::string& word) const;

    void Directive(int line, const std::vector<std::string>& words, std::string_view raw);
    void ChordLine(int line, std::string_view raw);
    void Options(const PartLine& pl, size_t from, int& velocity, int& gate) const;

    void CompileSection(const Section& s, int64_t offset);
    void CompileBars(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset);
    void CompileArp(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset);
    void CompilePad(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset);
    void CompileBass(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset);
    void CompileStab(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset);
    void CompileDrum(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset);

    void Add(Instrument& ins, int64_t start, int64_t length, int pitch, int velocity, int line);
    // The meter cannot change after the first chord line, so each call made from then on gives the
    // same length.
    int64_t BarTicks() const { return int64_t(beatsPerBar) * TICKS_PER_QUARTER; }
    static std::vector<int> Voicing(const Chord& c, int octave);

    std::string_view text;
    const std::string& file;
    int beatsPerBar = 4;
    // Chord spans are stored in ticks, so a later change of meter would leave earlier spans
    // measured in the old bar length.
    bool meterLocked = false;
    std::optional<double> tempo;
    std::vector<std::string> instrumentOrder;
    std::map<std::string, Instrument> instruments;
    std::vector<Section> sections;
    std::vector<std::string> form;
    int formLine = 0;
    // The next free melodic channel. It skips 9, which is kept for drums, so 0..8 and 10..15 give
    // 15 melodic instruments.
    int nextChannel = 0;
    int master = 100;
};

// The whole word has to be consumed, so "12x" and "+5" fail while "-3" passes if the range allows
// it. A number too big for an int is reported as not being a whole number.
int Parser::Int(int line, const std::string& word, int lo, int hi) const {
    int v = 0;
    auto [p, ec] = std::from_chars(word.data(), word.data() + word.size(), v);
    if (ec != std::errc() || p != word.data() + word.size()) Fail(line, "expected a whole number, got '" + word + "'");
    if (v < lo || v > hi) Fail(line, word + " is out of range " + std::to_string(lo) + ".." + std::to_string(hi));
    return v;
}

double Parser::Number(int line, const std::string& word, double lo, double hi) const {
    char* end = nullptr;
    double v = std::strtod(word.c_str(), &end);
    // The end pointer shows whether strtod used the whole word; "120bpm" stops at the 'b' and is
    // refused.
    if (word.empty() || end != word.c_str() + word.size()) Fail(line, "expected a number, got '" + word + "'");
    if (v < lo || v > hi) Fail(line, word + " is out of range");
    return v;
}

// "4" quarter, "8." dotted eighth, "8t" eighth triplet, "1" whole ... "32".
int64_t Parser::Duration(int line, std::string_view word) const {
    std::string w(word);
    bool dotted = false, triplet = false;
    // Only one suffix is taken off. "8.t" loses its 't' and leaves "8.", which matches no duration
    // below and fails.
    if (!w.empty() && w.back() == '.') {
        dotted = true;
        w.pop_back();
    } else if (!w.empty() && w.back() == 't') {
        triplet = true;
        w.pop_back();
    }
    int64_t base = 0;
    if (w == "1") base = 4 * TICKS_PER_QUARTER;
    else if (w == "2") base = 2 * TICKS_PER_QUARTER;
    else if (w == "4") base = TICKS_PER_QUARTER;
    else if (w == "8") base = TICKS_PER_QUARTER / 2;
    else if (w == "16") base = TICKS_PER_QUARTER / 4;
    else if (w == "32") base = TICKS_PER_QUARTER / 8;
    else Fail(line, "unknown duration '" + std::string(word) + "' (1, 2, 4, 8, 16, 32, with . or t)");
    // Multiplying before dividing keeps the integer arithmetic from losing the fraction. With 480
    // ticks to a quarter, for example, "8." is 240 * 3 / 2 = 360 and "8t" is 240 * 2 / 3 = 160.
    if (dotted) return base * 3 / 2;
    if (triplet) return base * 2 / 3;
    return base;
}

// Reads a letter of either case with an optional sharp or flat, and leaves pos on the first
// character after it, where Pitch expects the octave number.
int Parser::PitchClass(int line, std::string_view word, size_t& pos) const {
    static const int natural[7] = {9, 11, 0, 2, 4, 5, 7};  // a b c d e f g
    if (pos >= word.size()) Fail(line, "missing note name in '" + std::string(word) + "'");
    char c = static_cast<char>(std::tolower(static_cast<unsigned char>(word[pos])));
    if (c < 'a' || c > 'g') Fail(line, "bad note name in '" + std::string(word) + "'");
    int pc = natural[c - 'a'];
    ++pos;
    if (pos < word.size() && word[pos] == '#') {
        pc += 1;
        ++pos;
    }
    // A 'b' after the letter is a flat unless it is the last thing before a digit that
    // would be missing: "bb4" is B flat 4, "b4" is B 4.
    else if (pos < word.size() && word[pos] == 'b' && pos + 1 < word.size()) {
        pc -= 1;
        ++pos;
    }
    // Adding 12 first keeps the remainder from going negative: "cb" is 0 - 1 + 12 = 11, and "b#"
    // is 11 + 1 + 12 = 24, which wraps to 0.
    return (pc + 12) % 12;
}

// "c4" = 60, "f#5", "bb3"; the octave number follows scientific pitch notation.
int Parser::Pitch(int line, std::string_view word) const {
    size_t pos = 0;
    int pc = PitchClass(line, word, pos);
    // Octave borrows: "cb4" is B3, "b#3" is C4.
    char letter = static_cast<char>(std::tolower(static_cast<unsigned char>(word[0])));
    int octave = 0;
    auto [p, ec] = std::from_chars(word.data() + pos, word.data() + word.size(), octave);
    if (ec != std::errc() || p != word.data() + word.size())
        Fail(line, "bad octave in note '" + std::string(word) + "'");
    // "c4" gives 12 * 5 + 0 = 60. The octave may be negative, so "c-1" is 0, the lowest MIDI note.
    int pitch = 12 * (octave + 1) + pc;
    // The pitch class has wrapped but the octave has not, so both cases are moved by an octave.
    // "cb4" computes as 71 and drops to 59; "b#3" computes as 48 and rises to 60.
    if (letter == 'c' && pc == 11) pitch -= 12;
    if (letter == 'b' && pc == 0) pitch += 12;
    if (pitch < 0 || pitch > 127) Fail(line, "note '" + std::string(word) + "' is outside the MIDI range");
    return pitch;
}

Chord Parser::ParseChord(int line, const std::string& word) const {
    // Ninths are stored as 2, not 14, since Voicing folds every tone into one octave anyway. A new
    // entry should keep its list ascending and start with 0.
    static const std::map<std::string, std::vector<int>> qualities = {
        {"", {0, 4, 7}},         {"m", {0, 3, 7}},         {"7", {0, 4, 7, 10}},       {"maj7", {0, 4, 7, 11}},
        {"m7", {0, 3, 7, 10}},   {"sus2", {0, 2, 7}},      {"sus4", {0, 5, 7}},        {"7sus4", {0, 5, 7, 10}},
        {"dim", {0, 3, 6}},      {"dim7", {0, 3, 6, 9}},   {"m7b5", {0, 3, 6, 10}},    {"aug", {0, 4, 8}},
        {"add9", {0, 2, 4, 7}},  {"madd9", {0, 2, 3, 7}},  {"6", {0, 4, 7, 9}},        {"m6", {0, 3, 7, 9}},
        {"9", {0, 2, 4, 7, 10}}, {"m9", {0, 2, 3, 7, 10}}, {"maj9", {0, 2, 4, 7, 11}}, {"5", {0, 7}},
    };
    std::string body = word, bassName;
    if (auto slash = word.find('/'); slash != std::string::npos) {
        body = word.substr(0, slash);
        bassName = word.substr(slash + 1);
    }
    // Returns the pitch class and how many characters the name took, so that the rest can be
    // looked up as the quality. "Bbm7" gives 11 + 11 = 22, which wraps to 10, and 2 characters,
    // leaving "m7". Adding 11 lowers by a semitone without going negative.
    auto name = [&](const std::string& n) {
        // "C", "F#", "Bb": a letter and an optional sharp or flat.
        if (n.empty() || n[0] < 'A' || n[0] > 'G') Fail(line, "chord '" + word + "' needs a note name A..G");
        static const int natural[7] = {9, 11, 0, 2, 4, 5, 7};
        int pc = natural[n[0] - 'A'];
        size_t used = 1;
        if (n.size() > 1 && n[1] == '#') {
            pc += 1;
            used = 2;
        } else if (n.size() > 1 && n[1] == 'b') {
            pc += 11;
            used = 2;
        }
        return std::pair<int, size_t>(pc % 12, used);
    };
    Chord c;
    auto [root, used] = name(body);
    c.root = root;
    auto q = qualities.find(body.substr(used));
    if (q == qualities.end()) Fail(line, "unknown chord quality in '" + word + "'");
    c.intervals = q->second;
    // Without a slash the bass is the root; a slash only replaces this value, so the chord tones
    // stay as they are.
    c.bass = c.root;
    if (!bassName.empty()) {
        auto [bass, bassUsed] = name(bassName);
        if (bassUsed != bassName.size()) Fail(line, "bad bass note in chord '" + word + "'");
        c.bass = bass;
    }
    return c;
}

void Parser::ChordLine(int line, std::string_view raw) {
    Section& s = sections.back();
    if (s.chordLine != 0)
        Fail(line, "section " + s.name + " already has a chord line (line " + std::to_string(s.chordLine) + ")");
    s.chordLine = line;
    meterLocked = true;
    std::string body(raw);
    std::vector<std::string> bars;
    std::string cur;
    for (char ch : body) {
        if (ch == '|') {
            // Blank pieces are dropped, so an opening, closing or doubled '|' adds no bar. This
            // also guarantees at least one symbol per bar for the division below.
            if (!Trim(cur).empty()) bars.push_back(Trim(cur));
            cur.clear();
        } else {
            cur += ch;
        }
    }
    if (!Trim(cur).empty()) bars.push_back(Trim(cur));
    if (bars.empty()) Fail(line, "a chord line needs at least one bar");
    int64_t barTicks = BarTicks();
    for (size_t b = 0; b < bars.size(); ++b) {
        std::vector<std::string> symbols = Words(bars[b]);
        // As many symbols as beats: one per beat, "." holds the previous chord. Otherwise
        // the symbols share the bar evenly.
        size_t n = symbols.size();
        // The split must be exact in ticks, or rounding would leave a gap at the end of the bar.
        if (barTicks % int64_t(n) != 0)
            Fail(line, "bar " + std::to_string(b + 1) + " cannot be split into " + std::to_string(n) + " equal chords");
        int64_t each = barTicks / int64_t(n);
        for (size_t i = 0; i < n; ++i) {
            int64_t start = int64_t(b) * barTicks + int64_t(i) * each;
            // In a bar of four beats, "C . . G" makes C three beats long and G one. A '.' at the
            // start of a bar lengthens the last chord of the bar before, so one span can cross a
            // bar line.
            if (symbols[i] == ".") {
                if (s.chords.empty()) Fail(line, "'.' needs a chord before it");
                s.chords.back().length += each;
                continue;
            }
            s.chords.push_back({ParseChord(line, symbols[i]), start, each});
        }
    }
    s.bars = int(bars.size());
}

// Handles one line that has at least one word. What a line may do depends on what came before:
// instruments come first, then sections with their chord and part lines, and no new section may
// follow the form.
void Parser::Directive(int line, const std::vector<std::string>& words, std::string_view raw) {
    const std::string& head = words[0];
    if (head == "tempo") {
        if (words.size() != 2) Fail(line, "tempo takes one number");
        double t = Number(line, words[1], 20, 300);
        // Before the first section this sets the general tempo; after that it belongs to the
        // section opened last.
        if (sections.empty()) tempo = t;
        else sections.back().tempo = t;
        return;
    }
    if (head == "master") {
        if (words.size() != 2) Fail(line, "master takes a percentage of every instrument's volume");
        master = Int(line, words[1], 1, 200);
        return;
    }
    if (head == "meter") {
        if (words.size() != 2) Fail(line, "meter takes the number of quarter beats in a bar");
        if (meterLocked) Fail(line, "meter must come before the first chord line");
        beatsPerBar = Int(line, words[1], 1, 12);
        return;
    }
    if (head == "instrument") {
        if (!sections.empty()) Fail(line, "instruments are declared before the first section");
        if (words.size() < 3) Fail(line, "instrument NAME program N | instrument NAME drums");
        const std::string& name = words[1];
        if (instruments.count(name)) Fail(line, "instrument " + name + " is declared twice");
        Instrument ins;
        ins.part.name = name;
        size_t i = 2;
        if (words[2] == "drums") {
            ins.drums = true;
            ins.part.channel = 9;
            i = 3;
        } else {
            if (words[2] != "program" || words.size() < 4)
                Fail(line, "instrument " + name + ": 'program N' or 'drums' must come first");
            ins.part.program = Int(line, words[3], 0, 127);
            // Drum instruments all use channel 9, the General MIDI percussion channel, so melodic
            // ones step over it.
            if (nextChannel == 9) ++nextChannel;
            if (nextChannel > 15) Fail(line, "too many instruments (15 melodic channels)");
            ins.part.channel = nextChannel++;
            i = 4;
        }
        // Settings come in pairs of key and value, starting at word 3 after "drums" and at word 4
        // after "program N".
        for (; i < words.size(); i += 2) {
            if (i + 1 >= words.size()) Fail(line, "'" + words[i] + "' needs a value");
            const std::string& key = words[i];
            const std::string& value = words[i + 1];
            if (key == "volume") ins.part.volume = Int(line, value, 0, 127);
            else if (key == "pan") ins.part.pan = Int(line, value, 0, 127);
            else if (key == "reverb") ins.part.reverb = Int(line, value, 0, 127);
            else if (key == "chorus") ins.part.chorus = Int(line, value, 0, 127);
            else if (key == "vel") ins.velocity = Int(line, value, 1, 127);
            else if (key == "transpose") ins.transpose = Int(line, value, -48, 48);
            else Fail(line, "unknown instrument setting '" + key + "'");
        }
        instruments[name] = ins;
        // The map is sorted by name, so this list is what keeps the tracks in the order they were
        // declared.
        instrumentOrder.push_back(name);
        return;
    }
    if (head == "section") {
        if (words.size() != 2) Fail(line, "section takes a name");
        for (const Section& s : sections)
            if (s.name == words[1]) Fail(line, "section " + words[1] + " is defined twice");
        if (!form.empty()) Fail(line, "sections come before the form");
        Section s;
        s.name = words[1];
        s.line = line;
        sections.push_back(s);
        return;
    }
    if (head == "form") {
        if (!form.empty()) Fail(line, "only one form line");
        if (words.size() < 2) Fail(line, "form lists the sections to play");
        formLine = line;
        form.assign(words.begin() + 1, words.end());
        return;
    }
    if (head == "chords") {
        if (sections.empty()) Fail(line, "a chord line belongs to a section");
        // The raw text is passed on, not the words, because bars are split at '|' wherever it
        // stands, with or without spaces around it. The keyword is the first word, so find stops
        // at the right place.
        ChordLine(line, raw.substr(raw.find("chords") + 6));
        return;
    }
    if (instruments.count(head)) {
        if (sections.empty()) Fail(line, "part lines belong to a section");
        PartLine pl;
        pl.part = head;
        pl.line = line;
        pl.args.assign(words.begin() + 1, words.end());
        size_t at = raw.find(head);
        pl.rest = std::string(raw.substr(at + head.size()));
        if (pl.args.empty()) Fail(line, "part line for " + head + " is empty");
        sections.back().lines.push_back(pl);
        return;
    }
    Fail(line, "unknown word '" + head + "' (not a directive nor a declared instrument)");
}

Song Parser::Run() {
    int lineNo = 0;
    size_t pos = 0;
    // If the text ends with a newline, one last empty line is read at pos == size and skipped; pos
    // then lies past the end and the loop stops. A '\r' before the newline counts as white space.
    while (pos <= text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view raw = text.substr(pos, end - pos);
        pos = end + 1;
        ++lineNo;
        if (auto hash = raw.find('#'); hash != std::string_view::npos) {
            // '#' is also a sharp ("f#5", "F#m"); a comment starts at a '#' that begins a word.
            size_t h = hash;
            // Looks at each '#' until one stands at the line start or after white space. In "lead
            // | f#5 | # tune" the first belongs to the note and the second starts the comment.
            while (h != std::string_view::npos && h > 0 && !std::isspace(static_cast<unsigned char>(raw[h - 1])))
                h = raw.find('#', h + 1);
            if (h != std::string_view::npos) raw = raw.substr(0, h);
        }
        std::vector<std::string> words = Words(raw);
        if (words.empty()) continue;
        Directive(lineNo, words, raw);
        if (end == text.size()) break;
    }
    if (sections.empty()) Fail(lineNo, "the score has no section");
    if (form.empty()) Fail(lineNo, "the score has no form line");
    // A general tempo is required even if every section has its own, because *tempo is read for
    // each form entry below.
    if (!tempo) Fail(1, "the score has no tempo");
    for (const Section& s : sections)
        if (s.chordLine == 0) Fail(s.line, "section " + s.name + " has no chord line");

    Song song;
    song.beatsPerBar = beatsPerBar;
    // No valid tempo is negative, so the first section always writes a tempo at tick 0, which
    // DurationSeconds counts on. Later sections add an entry only when the tempo changes.
    double current = -1;
    int64_t offset = 0;
    for (const std::string& name : form) {
        auto it = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.name == name; });
        if (it == sections.end()) Fail(formLine, "form names an unknown section '" + name + "'");
        double t = it->tempo.value_or(*tempo);
        if (t != current) {
            song.tempos.push_back({offset, t});
            current = t;
        }
        CompileSection(*it, offset);
        offset += int64_t(it->bars) * BarTicks();
    }
    song.lengthTicks = offset;
    for (const std::string& name : instrumentOrder) {
        Part p = instruments[name].part;
        // Adding 50 rounds to the nearest whole step: volume 90 with master 85 gives 7700 / 100 =
        // 77. A master above 100 can push the result past the MIDI limit, so it is clamped.
        p.volume = std::clamp((p.volume * master + 50) / 100, 0, 127);
        // Part lines of a section are compiled one after another, so notes of one instrument
        // arrive out of time order. The pass below works only on notes sorted by start.
        std::sort(p.notes.begin(), p.notes.end(), [](const Note& a, const Note& b) {
            return a.start != b.start ? a.start < b.start : a.pitch < b.pitch;
        });
        // One pitch on one channel sounds once at a time: a note that would still hold
        // when the same pitch starts again is cut there, so its note-off cannot silence
        // the new one.
        std::map<int, size_t> last;
        // Each note is checked against the latest earlier one of the same pitch. A note at 0
        // lasting 480 ticks is cut to 240 if its pitch starts again at 240.
        for (size_t i = 0; i < p.notes.size(); ++i) {
            auto f = last.find(p.notes[i].pitch);
            if (f != last.end()) {
                Note& prev = p.notes[f->second];
                if (prev.start + prev.length > p.notes[i].start) prev.length = p.notes[i].start - prev.start;
            }
            last[p.notes[i].pitch] = i;
        }
        // Two notes with the same pitch and start leave the first with length 0 after the cut
        // above; this removes it.
        std::erase_if(p.notes, [](const Note& n) { return n.length <= 0; });
        song.parts.push_back(std::move(p));
    }
    return song;
}

// The transposed pitch is what gets stored, and CompileBars has to add the same transpose when it
// looks for a tied note. The start counts from the beginning of the song, not of the section.
void Parser::Add(Instrument& ins, int64_t start, int64_t length, int pitch, int velocity, int line) {
    if (!ins.drums) pitch += ins.transpose;
    if (pitch < 0 || pitch > 127) Fail(line, "a note of " + ins.part.name + " falls outside the MIDI range");
    // Deterministic humanising: a little velocity spread and a lift on strong beats, so
    // repeated figures do not sound stamped out. Timing stays on the grid so loops meet.
    uint32_t h = uint32_t(start * 2654435761u) ^ uint32_t(pitch * 40503u) ^ uint32_t(ins.part.channel * 97u);
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    // The remainder is 0..8, so the velocity moves by -4..4. The hash depends only on start, pitch
    // and channel, so the same score always gives the same result.
    int jitter = int(h % 9) - 4;
    // Sections begin on whole bars, so the song position still gives the place in the bar.
    int64_t inBar = start % BarTicks();
    int lift = inBar == 0 ? 6 : (inBar % TICKS_PER_QUARTER == 0 ? 2 : 0);
    // At velocity 90 a note on the first beat of a bar lands in 92..100. The lower limit is 1
    // because MIDI reads a note-on of velocity 0 as a note-off.
    int v = std::clamp(velocity + jitter + lift, 1, 127);
    // At least one tick is kept, since Run removes notes of length 0.
    ins.part.notes.push_back({start, std::max<int64_t>(length, 1), pitch, v});
}

// Values are overwritten only when named, so callers fill in their defaults first. The index says
// where the fixed arguments end, and gate is a percentage of the written length.
void Parser::Options(const PartLine& pl, size_t from, int& velocity, int& gate) const {
    for (size_t i = from; i < pl.args.size(); i += 2) {
        if (i + 1 >= pl.args.size()) Fail(pl.line, "'" + pl.args[i] + "' needs a value");
        if (pl.args[i] == "vel") velocity = Int(pl.line, pl.args[i + 1], 1, 127);
        else if (pl.args[i] == "gate") gate = Int(pl.line, pl.args[i + 1], 5, 800);
        else Fail(pl.line, "unknown option '" + pl.args[i] + "' (vel, gate)");
    }
}

// Chord tones folded into the octave that starts at `octave`'s C, which keeps chord
// changes close together (smooth voice leading) without any search.
std::vector<int> Parser::Voicing(const Chord& c, int octave) {
    int base = 12 * (octave + 1);
    std::vector<int> out;
    for (int iv : c.intervals) {
        // G7 in octave 4 has pitch classes 7, 11, 2 and 5, which gives 67, 71, 62, 65 and, sorted,
        // 62, 65, 67, 71. The lowest tone is therefore not always the root.
        int pc = (c.root + iv) % 12;
        out.push_back(base + pc);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

// Directive stores part lines only for declared instruments, so this lookup finds an existing
// entry. Drums are tested first because their lines begin with a note number instead of a style.
void Parser::CompileSection(const Section& s, int64_t offset) {
    for (const PartLine& pl : s.lines) {
        Instrument& ins = instruments[pl.part];
        const std::string& kind = pl.args[0];
        if (ins.drums) CompileDrum(s, pl, ins, offset);
        else if (kind.front() == '|') CompileBars(s, pl, ins, offset);
        else if (kind == "arp") CompileArp(s, pl, ins, offset);
        else if (kind == "pad") CompilePad(s, pl, ins, offset);
        else if (kind == "bass") CompileBass(s, pl, ins, offset);
        else if (kind == "stab") CompileStab(s, pl, ins, offset);
        else Fail(pl.line, "unknown part style '" + kind + "' (| bars |, arp, pad, bass, stab)");
    }
}

// Written bars. Lines of one part in one section continue each other, so a long
// melody can be spread over several lines.
void Parser::CompileBars(const Section& s, const PartLine& first, Instrument& ins, int64_t offset) {
    // Only the first bar line of a part in a section compiles the whole run of them.
    const PartLine* firstOfPart = nullptr;
    for (const PartLine& pl : s.lines)
        if (pl.part == first.part && !pl.args.empty() && pl.args[0].front() == '|') {
            firstOfPart = &pl;
            break;
        }
    // The later bar lines return here, as the first one has already gathered them; otherwise their
    // notes would be added again.
    if (firstOfPart != &first) return;

    struct Bar {
        std::string body;
        int line;
    };
    std::vector<Bar> bars;
    for (const PartLine& pl : s.lines) {
        if (pl.part != first.part || pl.args[0].front() != '|') continue;
        std::string cur;
        // Text counts as a bar only between two '|'. Unlike in a chord line, a blank bar is kept
        // here and then fails the length check, so silence has to be written with "r".
        bool open = false;
        for (char ch : pl.rest) {
            if (ch == '|') {
                if (open) bars.push_back({cur, pl.line});
                cur.clear();
                open = true;
            } else {
                cur += ch;
            }
        }
        if (!Trim(cur).empty()) Fail(pl.line, "a bar line must end with '|'");
    }
    if (int(bars.size()) != s.bars)
        Fail(first.line, "part " + first.part + " has " + std::to_string(bars.size()) + " bars in section " + s.name +
                             ", the chord line has " + std::to_string(s.bars));

    // A duration stays in force until another is given, even across bar lines: in "c4:8 d4 e4" all
    // three are eighths. Each section starts again from a quarter.
    int64_t duration = TICKS_PER_QUARTER;
    // Indices are held instead of pointers because adding notes can move the vector's storage. The
    // map lives outside the bar loop, so a tie may cross a bar line but not a section.
    std::map<int, size_t> tied;  // pitch -> index of the note a '~' holds open
    int64_t t = 0;
    for (size_t b = 0; b < bars.size(); ++b) {
        int64_t barStart = int64_t(b) * BarTicks();
        t = barStart;
        for (const std::string& tok : Words(bars[b].body)) {
            std::string w = tok;
            int accent = 0;
            bool tie = false;
            // Marks are taken from the end in any order and accents add up, so "c4:8!!~" is 28
            // louder and tied. They have to follow the duration.
            while (!w.empty() && (w.back() == '!' || w.back() == '?' || w.back() == '~')) {
                if (w.back() == '!') accent += 14;
                if (w.back() == '?') accent -= 22;
                if (w.back() == '~') tie = true;
                w.pop_back();
            }
            if (auto colon = w.find(':'); colon != std::string::npos) {
                duration = Duration(bars[b].line, std::string_view(w).substr(colon + 1));
                w = w.substr(0, colon);
            }
            if (w.empty()) Fail(bars[b].line, "empty note in '" + tok + "'");
            std::map<int, size_t> nextTied;
            if (w != "r") {
                size_t start = 0;
                // Splits a chord such as "c4+e4+g4". The loop also runs at start == size, so a
                // trailing '+' yields an empty note, which Pitch refuses.
                while (start <= w.size()) {
                    size_t plus = w.find('+', start);
                    std::string one = w.substr(start, plus == std::string::npos ? std::string::npos : plus - start);
                    int pitch = Pitch(bars[b].line, one);
                    auto open = tied.find(pitch + (ins.drums ? 0 : ins.transpose));
                    if (open != tied.end()) {
                        Note& n = ins.part.notes[open->second];
                        // The held note now ends where this token ends, and no new note is struck.
                        // With 480 ticks to a quarter, "c4:4~ c4:8" makes a single note of 480 +
                        // 240 = 720.
                        n.length = offset + t + duration - n.start;
                        if (tie) nextTied[open->first] = open->second;
                    } else {
                        Add(ins, offset + t, duration, pitch, ins.velocity + accent, bars[b].line);
                        if (tie) nextTied[ins.part.notes.back().pitch] = ins.part.notes.size() - 1;
                    }
                    if (plus == std::string::npos) break;
                    start = plus + 1;
                }
            }
            // A tie reaches only the next token. After a rest the new map is empty, and pitches
            // the next token does not repeat simply keep their length.
            tied = std::move(nextTied);
            t += duration;
        }
        int64_t got = t - barStart;
        // Each bar must be filled exactly, so a wrong duration is reported in its own bar instead
        // of shifting the rest of the melody.
        if (got != BarTicks()) {
            std::ostringstream msg;
            msg << "bar " << (b + 1) << " of " << first.part << " in section " << s.name << " holds "
                << double(got) / TICKS_PER_QUARTER << " beats, a bar has " << beatsPerBar;
            Fail(bars[b].line, msg.str());
        }
    }
}

void Parser::CompileArp(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset) {
    if (pl.args.size() < 4) Fail(pl.line, "arp DURATION SHAPE OCTAVE [vel V] [gate G]");
    int64_t step = Duration(pl.line, pl.args[1]);
    const std::string& shape = pl.args[2];
    int octave = Int(pl.line, pl.args[3], 0, 8);
    int velocity = ins.velocity, gate = 90;
    Options(pl, 4, velocity, gate);
    for (const ChordSpan& span : s.chords) {
        std::vector<int> tones = Voicing(span.chord, octave);
        std::vector<int> up = tones;
        // The lowest tone an octave higher closes the figure: C in octave 4 gives 60, 64, 67, 72.
        up.push_back(tones.front() + 12);
        std::vector<int> seq;
        if (shape == "up") seq = up;
        else if (shape == "up2") {
            seq = tones;
            for (int p : tones) seq.push_back(p + 12);
            seq.push_back(tones.front() + 24);
        } else if (shape == "down") seq.assign(up.rbegin(), up.rend());
        else if (shape == "updown") {
            seq = up;
            // Walks back without repeating either end, giving 60, 64, 67, 72, 67, 64 for C.
            // Stopping at 1 also keeps the unsigned index from running below zero.
            for (size_t i = up.size() - 2; i >= 1; --i) seq.push_back(up[i]);
        } else if (shape == "alberti") {
            // A two-note chord such as "C5" has no middle tone, so the octave of the lowest takes
            // its place: 60, 67, 72, 67.
            int mid = tones.size() > 2 ? tones[1] : tones.front() + 12;
            seq = {tones.front(), tones.back(), mid, tones.back()};
        } else {
            Fail(pl.line, "unknown arp shape '" + shape + "' (up, up2, down, updown, alberti)");
        }
        // The figure starts again with every chord span, whether or not the last one was finished.
        int i = 0;
        for (int64_t t = span.start; t < span.start + span.length; t += step, ++i) {
            // A gate above 100 lets notes ring over the next ones (harp, music box); below,
            // a note never crosses into the next chord.
            int64_t len = step * gate / 100;
            if (gate <= 100) len = std::min(len, span.start + span.length - t);
            Add(ins, offset + t, len, seq[size_t(i) % seq.size()], velocity, pl.line);
        }
    }
}

void Parser::CompilePad(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset) {
    if (pl.args.size() < 2) Fail(pl.line, "pad OCTAVE [vel V] [gate G]");
    int octave = Int(pl.line, pl.args[1], 0, 8);
    int velocity = ins.velocity, gate = 100;
    Options(pl, 2, velocity, gate);
    // A chord held with '.' is one span, so it sounds as one long note instead of being struck
    // again on each beat. With a gate above 100 the pad rings into the next chord, and Run cuts
    // any pitch that is repeated there.
    for (const ChordSpan& span : s.chords)
        for (int p : Voicing(span.chord, octave))
            Add(ins, offset + span.start, span.length * gate / 100, p, velocity, pl.line);
}

void Parser::CompileBass(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset) {
    if (pl.args.size() < 4) Fail(pl.line, "bass DURATION OCTAVE root|fifth|octave [vel V] [gate G]");
    int64_t step = Duration(pl.line, pl.args[1]);
    int octave = Int(pl.line, pl.args[2], 0, 7);
    const std::string& pattern = pl.args[3];
    if (pattern != "root" && pattern != "fifth" && pattern != "octave")
        Fail(pl.line, "bass pattern is root, fifth or octave");
    int velocity = ins.velocity, gate = 85;
    Options(pl, 4, velocity, gate);
    for (const ChordSpan& span : s.chords) {
        // For a slash chord the pattern starts from the bass note, while the fifth is still
        // counted from the chord's root.
        int root = 12 * (octave + 1) + span.chord.bass;
        int fifth = 12 * (octave + 1) + (span.chord.root + 7) % 12;
        // Keeps the fifth from lying below the first note. For G in octave 2 the root is 43 and
        // the fifth computes as 38, so it is raised to 50.
        if (fifth < root) fifth += 12;
        int i = 0;
        for (int64_t t = span.start; t < span.start + span.length; t += step, ++i) {
            int p = root;
            // Even steps play the root, so each chord change begins on it; only the odd steps
            // follow the pattern.
            if (i % 2 == 1 && pattern == "fifth") p = fifth;
            if (i % 2 == 1 && pattern == "octave") p = root + 12;
            // The step is cut to what is left of the chord before the gate is applied, so at 100
            // or less no note reaches into the next chord.
            int64_t len = std::min(step, span.start + span.length - t) * gate / 100;
            Add(ins, offset + t, len, p, velocity, pl.line);
        }
    }
}

// One bar of sixteenth steps: 'x' strong, 'o' normal, '.' rest; the chord sounding at
// each hit is played as a block until the next hit.
void Parser::CompileStab(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset) {
    if (pl.args.size() < 3) Fail(pl.line, "stab PATTERN OCTAVE [vel V] [gate G]");
    const std::string& pattern = pl.args[1];
    int octave = Int(pl.line, pl.args[2], 0, 8);
    int velocity = ins.velocity, gate = 90;
    Options(pl, 3, velocity, gate);
    int64_t step = TICKS_PER_QUARTER / 4;
    if (int64_t(pattern.size()) * step != BarTicks())
        Fail(pl.line,
             "a stab pattern has one character per sixteenth of a bar (" + std::to_string(BarTicks() / step) + ")");
    for (int b = 0; b < s.bars; ++b) {
        for (size_t i = 0; i < pattern.size(); ++i) {
            char c = pattern[i];
            if (c == '.') continue;
            // The search stops at the end of the pattern, so a hit crosses the bar line only if
            // the gate is above 100. With 120 ticks to a sixteenth, "x..." at gate 90 lasts 4 *
            // 120 * 90 / 100 = 432.
            if (c != 'x' && c != 'o') Fail(pl.line, "stab steps are x, o or .");
            size_t next = i + 1;
            while (next < pattern.size() && pattern[next] == '.') ++next;
            int64_t t = int64_t(b) * BarTicks() + int64_t(i) * step;
            int64_t len = int64_t(next - i) * step * gate / 100;
            const ChordSpan* span = nullptr;
            // The chord is chosen at the moment of the hit and kept for its whole length, even if
            // the harmony changes before the next one. Spans cover the whole section, so one is
            // always found.
            for (const ChordSpan& cs : s.chords)
                if (cs.start <= t && t < cs.start + cs.length) span = &cs;
            for (int p : Voicing(span->chord, octave))
                Add(ins, offset + t, len, p, velocity + (c == 'x' ? 10 : 0), pl.line);
        }
    }
}

// "kit 36 x...x...x...x..." : a General MIDI drum note and one or more bars of sixteenth
// steps, cycled through the section.
void Parser::CompileDrum(const Section& s, const PartLine& pl, Instrument& ins, int64_t offset) {
    if (pl.args.size() < 2) Fail(pl.line, "drum line: NOTE PATTERN [vel V]");
    int note = Int(pl.line, pl.args[0], 27, 87);
    std::string pattern = pl.args[1];
    int velocity = ins.velocity, gate = 100;
    Options(pl, 2, velocity, gate);
    int64_t step = TICKS_PER_QUARTER / 4;
    int64_t stepsPerBar = BarTicks() / step;
    // The pattern must fill whole bars, so that the cycling below stays in step with the bar
    // lines.
    if (pattern.empty() || int64_t(pattern.size()) % stepsPerBar != 0)
        Fail(pl.line, "a drum pattern has " + std::to_string(stepsPerBar) + " steps per bar");
    int64_t total = int64_t(s.bars) * stepsPerBar;
    for (int64_t i = 0; i < total; ++i) {
        // A two-bar pattern in a three-bar section plays its bars 1, 2, 1, and starts from bar 1
        // again in the next section.
        char c = pattern[size_t(i % int64_t(pattern.size()))];
        if (c == '.') continue;
        if (c != 'x' && c != 'o') Fail(pl.line, "drum steps are x, o or .");
        // The plain velocity belongs to 'x' here, and 'o' is 28 softer; a low velocity cannot drop
        // below 1 because Add clamps it.
        Add(ins, offset + i * step, step, note, velocity + (c == 'x' ? 0 : -28), pl.line);
    }
}

// Writes a MIDI variable-length number: seven bits to a byte, highest group first, with the top
// bit set on all but the last. 480 is 3 * 128 + 96 and becomes 83 60 in hex. The groups come out
// lowest first, so they are buffered and emptied backwards; 64 bits need at most 10.
void PutVarLen(std::vector<uint8_t>& out, uint64_t v) {
    uint8_t buf[10];
    int n = 0;
    buf[n++] = uint8_t(v & 0x7f);
    while (v >>= 7) buf[n++] = uint8_t(0x80 | (v & 0x7f));
    while (n) out.push_back(buf[--n]);
}

// Writes the highest byte first, as MIDI chunk headers require: 480 in two bytes is 01 E0 in hex.
void PutBE(std::vector<uint8_t>& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

struct Event {
    int64_t tick;
    int order;  // at one tick: settings, then note-offs, then note-ons
    std::vector<uint8_t> bytes;
};

// No event may lie after endTick, because the last distance is converted to an unsigned number.
void PutTrack(std::vector<uint8_t>& out, std::vector<Event> events, int64_t endTick) {
    // A note-off has to precede a note-on at the same tick, or it would silence a repeated pitch
    // that has just started. The stable sort keeps events of equal tick and order as they were
    // pushed.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
    });
    std::vector<uint8_t> data;
    int64_t now = 0;
    for (const Event& e : events) {
        // MIDI stores the distance from the previous event, not the absolute tick; the sort above
        // keeps it from being negative.
        PutVarLen(data, uint64_t(e.tick - now));
        now = e.tick;
        data.insert(data.end(), e.bytes.begin(), e.bytes.end());
    }
    PutVarLen(data, uint64_t(endTick - now));
    data.insert(data.end(), {0xff, 0x2f, 0x00});
    out.insert(out.end(), {'M', 'T', 'r', 'k'});
    // The chunk header carries the length of the data, so the events are first built in a buffer
    // of their own.
    PutBE(out, uint32_t(data.size()), 4);
    out.insert(out.end(), data.begin(), data.end());
}

}  // namespace

ScoreError::ScoreError(const std::string& file, int line, const std::string& message)
    : std::runtime_error(file + ":" + std::to_string(line) + ": " + message), line(line) {}

double Song::DurationSeconds() const {
    double seconds = 0;
    for (size_t i = 0; i < tempos.size(); ++i) {
        // A tempo holds until the next change or the end of the song. With 480 ticks to a quarter,
        // 1920 ticks at 120 bpm are 4 quarters of half a second, so 2 seconds.
        int64_t end = i + 1 < tempos.size() ? tempos[i + 1].tick : lengthTicks;
        seconds += double(end - tempos[i].tick) / TICKS_PER_QUARTER * 60.0 / tempos[i].bpm;
    }
    return seconds;
}

Song ParseScore(std::string_view text, const std::string& fileName) { return Parser(text, fileName).Run(); }

// Tempos and length are kept, so the single part still lines up with the full song. A name that
// matches nothing gives a song without parts, not an error.
Song OnlyPart(const Song& song, std::string_view name) {
    Song solo = song;
    std::erase_if(solo.parts, [&](const Part& p) { return p.name != name; });
    return solo;
}

std::vector<uint8_t> WriteMidi(const Song& song) {
    std::vector<uint8_t> out = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
    // The extra track is the one for meter and tempo, which comes before the parts.
    PutBE(out, uint32_t(song.parts.size() + 1), 2);
    PutBE(out, TICKS_PER_QUARTER, 2);

    std::vector<Event> tempoTrack;
    // The time signature event stores its lower number as a power of two, so 2 means quarters.
    tempoTrack.push_back({0, 0, {0xff, 0x58, 0x04, uint8_t(song.beatsPerBar), 0x02, 0x18, 0x08}});
    for (const TempoChange& t : song.tempos) {
        // MIDI stores tempo as microseconds per quarter in three bytes: 120 bpm is 500000. The
        // slowest tempo the parser accepts, 20, gives 3000000 and still fits.
        uint32_t usPerQuarter = uint32_t(std::lround(60'000'000.0 / t.bpm));
        tempoTrack.push_back(
            {t.tick,
             0,
             {0xff, 0x51, 0x03, uint8_t(usPerQuarter >> 16), uint8_t(usPerQuarter >> 8), uint8_t(usPerQuarter)}});
    }
    PutTrack(out, tempoTrack, song.lengthTicks);

    for (const Part& p : song.parts) {
        std::vector<Event> ev;
        std::vector<uint8_t> name = {0xff, 0x03};
        PutVarLen(name, p.name.size());
        name.insert(name.end(), p.name.begin(), p.name.end());
        // The name and the settings share tick 0 and order 0, so they take effect before a first
        // note at the same tick.
        ev.push_back({0, 0, name});
        uint8_t ch = uint8_t(p.channel);
        if (p.channel != 9) ev.push_back({0, 0, {uint8_t(0xc0 | ch), uint8_t(p.program)}});
        ev.push_back({0, 0, {uint8_t(0xb0 | ch), 7, uint8_t(p.volume)}});
        ev.push_back({0, 0, {uint8_t(0xb0 | ch), 10, uint8_t(p.pan)}});
        ev.push_back({0, 0, {uint8_t(0xb0 | ch), 91, uint8_t(p.reverb)}});
        ev.push_back({0, 0, {uint8_t(0xb0 | ch), 93, uint8_t(p.chorus)}});
        for (const Note& n : p.notes) {
            // A ringing gate can carry a note past the last bar; its end is cut there so that no
            // event falls after the end of the track.
            int64_t end = std::min(n.start + n.length, song.lengthTicks);
            ev.push_back({n.start, 2, {uint8_t(0x90 | ch), uint8_t(n.pitch), uint8_t(n.velocity)}});
            ev.push_back({end, 1, {uint8_t(0x80 | ch), uint8_t(n.pitch), 0}});
        }
        // All Sound Off at the loop point: FluidSynth counts a track as playing until its
        // last voice has died away, which for bells and strings is seconds of near silence.
        // Cutting there keeps a loop, and the step from one playlist track to the next, on
        // the beat.
        ev.push_back({song.lengthTicks, 3, {uint8_t(0xb0 | ch), 120, 0}});
        PutTrack(out, ev, song.lengthTicks);
    }
    return out;
}

}  // namespace slingcell::midigen
