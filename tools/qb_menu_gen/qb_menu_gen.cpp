// Turns the classic menu's data file into the C++ of kQbMenus(). Built and run by the build
// before the app library; any malformed line stops the build with its line number.

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

// One kept line of the data file, already split. Blank lines and comment lines get no entry, so
// number holds the original line count for error messages rather than the index in the list.
struct Line {
    int number = 0;
    // Two leading spaces make one level, so four spaces give depth 2.
    int depth = 0;
    std::vector<std::string> fields;
};

// Exits with status 1, which is what stops the build. Since it never returns, callers need no else
// branch after a failed check. Every call comes before the output is opened for writing, so a bad
// data file leaves the previous output untouched.
[[noreturn]] void fail(const std::string& file, int line, const std::string& why)
{
    std::cerr << file << ":" << line << ": " << why << "\n";
    std::exit(1);
}

// Keeps empty fields: "a", two tabs and "b" give three fields, the middle one empty. The result
// holds at least one field even for empty input, which is why other code reads fields[0] without
// checking.
std::vector<std::string> splitTabs(const std::string& s)
{
    std::vector<std::string> out;
    std::string cur;
    for (char c : s) {
        if (c == '\t') {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    out.push_back(cur);
    return out;
}

// Builds a C++ expression, not a value. Only quotes and backslashes need escaping, because the
// input is a piece of one line already split at tabs. Other bytes pass through unchanged and are
// decoded as UTF-8 when the generated code runs.
std::string quoted(const std::string& s)
{
    std::string out = "QString::fromUtf8(\"";
    for (char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\")";
}

std::string moduleExpr(const std::string& name, const std::string& file, int line)
{
    // The name is pasted into the output as an identifier, so it must be limited to these
    // characters. Whether RetailModule really has that enumerator only shows when the generated
    // file is compiled.
    static const std::regex ident("[a-z_]+");
    if (!std::regex_match(name, ident)) {
        fail(file, line, "bad module name '" + name + "'");
    }
    return "RetailModule::" + name;
}

// Returns two arguments joined by a comma, ready to drop into a call: "abc/tab_2" becomes
// RetailModule::abc, QString::fromUtf8("tab_2").
std::string place(const std::string& target, const std::string& file, int line)
{
    static const std::regex re("([a-z_]+)/([a-z_0-9]+)");
    std::smatch m;
    if (!std::regex_match(target, m, re)) {
        fail(file, line, "bad place '" + target + "'");
    }
    return moduleExpr(m[1], file, line) + ", " + quoted(m[2]);
}

struct Gen {
    std::string file;
    std::vector<Line> lines;
    // Shared cursor of main(), items() and item(). It only moves forward, and each line is
    // consumed once, by whichever of them reads it.
    size_t pos = 0;

    // The entries at `depth` starting at the current line, as a braced list.
    std::string items(int depth, const std::string& indent)
    {
        std::ostringstream out;
        out << "{\n";
        // A menu line ends the list at any depth. If it was indented, the nested calls all unwind
        // and main() rejects it.
        while (pos < lines.size() && lines[pos].fields[0] != "menu") {
            const Line& l = lines[pos];
            // A shallower line belongs to a caller further up, so it is left unconsumed.
            if (l.depth < depth) {
                break;
            }
            if (l.depth > depth) {
                fail(file, l.number, "indented without a submenu above");
            }
            // Must come before item(): for a submenu, item() calls items() again, and that call
            // has to start at the first child.
            ++pos;
            out << indent << "    " << item(l, depth, indent + "    ") << ",\n";
        }
        out << indent << "}";
        return out.str();
    }

    std::string item(const Line& l, int depth, const std::string& indent)
    {
        const std::string& label = l.fields[0];
        if (label == "-") {
            if (l.fields.size() != 1) {
                fail(file, l.number, "a separator takes no target");
            }
            return "qbSeparator()";
        }
        if (l.fields.size() < 2 || l.fields.size() > 3 || label.empty()) {
            fail(file, l.number, "expected label, target and an optional key hint");
        }
        const std::string& target = l.fields[1];
        const std::string hint = l.fields.size() == 3 ? quoted(l.fields[2]) : "std::nullopt";
        if (target == "submenu") {
            std::string kids = items(depth + 1, indent);
            // This is exactly the text items() returns when it consumes no entry, so the two must
            // change together. A top-level menu does not go through this check and may be empty.
            if (kids == "{\n" + indent + "}") {
                fail(file, l.number, "empty submenu");
            }
            return "qbGenSubmenu(" + quoted(label) + ", " + kids + ")";
        }
        if (target == "heading") {
            return "qbGenHeading(" + quoted(label) + ")";
        }
        static const std::regex command("command ([a-z_0-9]+)");
        // In "page a:b c/d1" the first group is "a:b" and the second, "c/d1", goes through place()
        // like a plain target.
        static const std::regex page("page ([a-z_0-9:]+) (\\S+)");
        std::smatch m;
        if (std::regex_match(target, m, command)) {
            return "qbGenCommand(" + quoted(label) + ", " + quoted(m[1]) + ", " + hint + ")";
        }
        if (std::regex_match(target, m, page)) {
            return "qbGenPage(" + quoted(label) + ", " + quoted(m[1]) + ", " +
                   place(m[2], file, l.number) + ", " + hint + ")";
        }
        // Anything not matched above must be a place, so a misspelled keyword or a malformed
        // command is reported as a bad place.
        return "qbGenPlace(" + quoted(label) + ", " + place(target, file, l.number) + ", " + hint +
               ")";
    }
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: qb_menu_gen <menu data> <output.cpp>\n";
        return 2;
    }
    Gen gen;
    gen.file = argv[1];
    std::ifstream in(argv[1]);
    if (!in) {
        fail(gen.file, 0, "cannot read");
    }
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') {
            text.pop_back();
        }
        if (text.empty() || text[0] == '#') {
            continue;
        }
        size_t spaces = text.find_first_not_of(' ');
        // A line of nothing but spaces gives npos, which is odd, so it also stops here, before
        // substr() could throw.
        if (spaces % 2 != 0) {
            fail(gen.file, number, "indent must be a multiple of two spaces");
        }
        gen.lines.push_back({number, static_cast<int>(spaces / 2), splitTabs(text.substr(spaces))});
    }

    std::ostringstream out;
    // These helpers are the ones item() writes calls to, so their names and parameter order must
    // match the strings it returns.
    out << "// Generated from " << "qb_menu.menu" << " by qb_menu_gen; edit the data file.\n"
        << "#include \"retail/nav/qb_menu.h\"\n\n"
        << "namespace {\n"
        << "QbItem qbGenCommand(QString label, QString command, std::optional<QString> hint)\n"
        << "{\n    QbItem i;\n    i.label = label;\n    i.command = command;\n"
        << "    i.shortcut = hint;\n    return i;\n}\n"
        << "QbItem qbGenPlace(QString label, RetailModule module, QString subTab,\n"
        << "                  std::optional<QString> hint)\n"
        << "{\n    QbItem i;\n    i.label = label;\n    i.module = module;\n"
        << "    i.subTab = subTab;\n    i.shortcut = hint;\n    return i;\n}\n"
        << "QbItem qbGenPage(QString label, QString page, RetailModule module, QString subTab,\n"
        << "                 std::optional<QString> hint)\n"
        << "{\n    QbItem i = qbGenPlace(label, module, subTab, hint);\n"
        << "    i.page = page;\n    return i;\n}\n"
        << "QbItem qbGenSubmenu(QString label, QList<QbItem> children)\n"
        << "{\n    QbItem i;\n    i.label = label;\n    i.children = children;\n    return i;\n}\n"
        << "QbItem qbGenHeading(QString label)\n"
        << "{\n    QbItem i;\n    i.label = label;\n    return i;\n}\n"
        << "QList<QbMenu> qbGenMenus()\n{\n    QList<QbMenu> menus;\n";

    static const std::regex letter("[A-Za-z]");
    while (gen.pos < gen.lines.size()) {
        // Steps past the menu line first, so that items() below starts at its first entry. Entries
        // directly under a menu are also at depth 0; only the word "menu" tells the two apart.
        const Line& l = gen.lines[gen.pos++];
        if (l.fields[0] != "menu" || l.depth != 0) {
            fail(gen.file, l.number, "expected a menu line");
        }
        // The mnemonic is written unescaped into a character literal below, which a single letter
        // makes possible.
        if (l.fields.size() < 3 || !std::regex_match(l.fields[2], letter)) {
            fail(gen.file, l.number, "a menu needs a title and a one-letter mnemonic");
        }
        std::string module = "std::nullopt";
        bool secondary = false;
        for (size_t f = 3; f < l.fields.size(); ++f) {
            if (l.fields[f] == "secondary") {
                secondary = true;
            } else if (l.fields[f].rfind("module=", 0) == 0) {
                // Drops the seven characters of "module=". If the flag is repeated, the last one
                // wins.
                module = moduleExpr(l.fields[f].substr(7), gen.file, l.number);
            } else {
                fail(gen.file, l.number, "unknown menu flag '" + l.fields[f] + "'");
            }
        }
        out << "    {\n        QbMenu m;\n        m.label = " << quoted(l.fields[1]) << ";\n"
            << "        m.mnemonic = QLatin1Char('" << l.fields[2] << "');\n"
            << "        m.secondary = " << (secondary ? "true" : "false") << ";\n"
            << "        m.module = " << module << ";\n"
            << "        m.items = " << gen.items(0, "        ") << ";\n"
            << "        menus.append(m);\n    }\n";
    }
    out << "    return menus;\n}\n} // namespace\n\n"
        << "const QList<QbMenu>& kQbMenus()\n{\n"
        << "    static const QList<QbMenu> menus = qbGenMenus();\n    return menus;\n}\n";

    // Rewrite only on change, so an untouched tree does not recompile.
    std::string result = out.str();
    std::ifstream old(argv[2]);
    std::stringstream oldText;
    oldText << old.rdbuf();
    // With no earlier output the stream is in a failed state, so the file gets written.
    if (old && oldText.str() == result) {
        return 0;
    }
    std::ofstream outFile(argv[2]);
    outFile << result;
    return outFile ? 0 : 1;
}
