// The house's arrows point one way: the layer below both programs (common/)
// includes nothing of them, the application nothing of the server or the
// program, and the server nothing of the program; the modules' declared
// dependencies have no cycle, and neither do the includes between modules (a
// header and its source counted as one file, a header without a source
// counted in every module that includes it) or between files; and the layer
// below both programs uses no Qt library but Qt Core.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QSet>
#include <QStringList>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include "build_paths.h"

namespace {

using Graph = std::map<QString, std::set<QString>>;

// One cycle of the graph as "a → b → a", or "" when it has none.
QString findCycle(const Graph &graph)
{
    std::map<QString, int> state; // 1 on the path, 2 done
    QStringList path;
    QString found;
    std::function<bool(const QString &)> visit = [&](const QString &node) {
        state[node] = 1;
        path << node;
        const auto edges = graph.find(node);
        if (edges != graph.end())
            for (const QString &next : edges->second) {
                if (state[next] == 1) {
                    found = (path.mid(path.indexOf(next)) << next).join(QStringLiteral(" → "));
                    return true;
                }
                if (state[next] == 0 && visit(next))
                    return true;
            }
        path.removeLast();
        state[node] = 2;
        return false;
    };
    for (const auto &[node, edges] : graph)
        if (state[node] == 0 && visit(node))
            return found;
    return QString();
}

// The circles of the graph: each set of two or more nodes that all reach one
// another (a strongly connected component), its nodes in order.
std::set<QStringList> circles(const Graph &graph)
{
    std::map<QString, int> index, low;
    QStringList stack;
    QSet<QString> onStack;
    std::set<QStringList> out;
    int next = 0;
    std::function<void(const QString &)> visit = [&](const QString &node) {
        index[node] = low[node] = next++;
        stack << node;
        onStack.insert(node);
        const auto edges = graph.find(node);
        if (edges != graph.end())
            for (const QString &to : edges->second) {
                if (!index.count(to)) {
                    visit(to);
                    low[node] = std::min(low[node], low[to]);
                } else if (onStack.contains(to)) {
                    low[node] = std::min(low[node], index[to]);
                }
            }
        if (low[node] != index[node])
            return;
        QStringList component;
        QString taken;
        do {
            taken = stack.takeLast();
            onStack.remove(taken);
            component << taken;
        } while (taken != node);
        if (component.size() > 1) {
            component.sort();
            out.insert(component);
        }
    };
    for (const auto &[node, edges] : graph)
        if (!index.count(node))
            visit(node);
    return out;
}

QString readText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

const QDir kRoot(QString::fromUtf8(VELORA_SOURCE_DIR));

struct Module {
    QStringList sources;     // paths from the root, without their extension
    std::set<QString> deps;  // other modules and libraries, without "velora_"
};

// The modules declared in app/modules (velora_module) and common/modules
// (velora_common_module): their sources and dependencies.
std::map<QString, Module> declaredModules()
{
    static const QRegularExpression comment(QStringLiteral("#[^\\n]*"));
    std::map<QString, Module> out;
    for (const char *top : {"app", "common"}) {
        const QRegularExpression call(QStringLiteral("velora_%1module\\(([^)]*)\\)")
                                          .arg(QLatin1String(qstrcmp(top, "common") == 0 ? "common_" : "")));
        QDir dir(kRoot.filePath(QLatin1String(top) + QStringLiteral("/modules")));
        for (const QString &name : dir.entryList({QStringLiteral("*.cmake")}, QDir::Files, QDir::Name)) {
            const QString text = readText(dir.filePath(name)).remove(comment);
            for (auto it = call.globalMatch(text); it.hasNext();) {
                const QStringList words = it.next().captured(1).split(QRegularExpression(QStringLiteral("\\s+")),
                                                                        Qt::SkipEmptyParts);
                QString module, section;
                Module m;
                for (const QString &w : words) {
                    if (w == QLatin1String("NAME") || w == QLatin1String("SOURCES") || w == QLatin1String("DEPS"))
                        section = w;
                    else if (section == QLatin1String("NAME"))
                        module = w;
                    else if (section == QLatin1String("SOURCES"))
                        m.sources << QLatin1String(top) + QLatin1Char('/') + w.left(w.lastIndexOf(QLatin1Char('.')));
                    else if (section == QLatin1String("DEPS"))
                        m.deps.insert(w.startsWith(QLatin1String("velora_")) ? w.mid(7) : w);
                }
                out[module] = m;
            }
        }
    }
    return out;
}

// The folders of the sources, lowest first. An include names a file from the
// including file's folder or from one of these (each module puts its folder
// on the include path of whatever links it).
const char *const kTops[] = {"common", "app", "server", "runner"};

QString topOf(const QString &path) { return path.section(QLatin1Char('/'), 0, 0); }

// Every header and source of the four folders with the files its quoted
// includes name, resolved as the compiler does: from the file's own folder,
// else from the top folder that holds the name. A name that two top folders
// hold would be resolved by the order of the include path: it is reported in
// `ambiguous`.
struct Includes {
    std::map<QString, QStringList> files; // path → included paths
    QStringList ambiguous;                // "file: name"
};

Includes includesOfFiles()
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QSet<QString> paths;
    for (const char *top : kTops)
        for (QDirIterator it(kRoot.filePath(QLatin1String(top)), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                             QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();)
            paths.insert(kRoot.relativeFilePath(it.next()));
    Includes out;
    for (const QString &path : paths) {
        QStringList &to = out.files[path];
        for (auto it = include.globalMatch(readText(kRoot.filePath(path))); it.hasNext();) {
            const QString name = it.next().captured(1);
            const QString beside = QDir::cleanPath(QFileInfo(path).path() + QLatin1Char('/') + name);
            if (paths.contains(beside)) {
                to << beside;
                continue;
            }
            QStringList found;
            for (const char *top : kTops) {
                const QString candidate = QDir::cleanPath(QLatin1String(top) + QLatin1Char('/') + name);
                if (paths.contains(candidate))
                    found << candidate;
            }
            if (found.size() > 1)
                out.ambiguous << path + QStringLiteral(": ") + name;
            if (!found.isEmpty())
                to << found.front();
        }
    }
    return out;
}

QString unitOf(const QString &path) { return path.left(path.lastIndexOf(QLatin1Char('.'))); }

// The same as units (a header and its source as one, named by their path
// without extension) with the other units they include.
QHash<QString, std::set<QString>> unitIncludes()
{
    QHash<QString, std::set<QString>> units;
    for (const auto &[path, included] : includesOfFiles().files) {
        std::set<QString> &to = units[unitOf(path)];
        for (const QString &file : included)
            if (unitOf(file) != unitOf(path))
                to.insert(unitOf(file));
    }
    return units;
}

TEST(StructureTest, FindsACycleOnlyWhereThereIsOne)
{
    const struct {
        Graph graph;
        bool cycle;
    } cases[] = {
        {{{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}, false},
        {{{"a", {"b", "c"}}, {"b", {"c"}}, {"c", {}}}, false},
        {{{"a", {"b"}}, {"b", {"c"}}, {"c", {"a"}}}, true},
        {{{"a", {}}, {"b", {"c"}}, {"c", {"d"}}, {"d", {"b"}}}, true},
    };
    for (const auto &c : cases)
        EXPECT_EQ(!findCycle(c.graph).isEmpty(), c.cycle) << findCycle(c.graph).toStdString();
    // Every circle, each once, whatever node the search starts from.
    const Graph two{{"a", {"b"}}, {"b", {"a", "c"}}, {"c", {"d"}}, {"d", {"e"}}, {"e", {"c"}}, {"f", {"a"}}};
    EXPECT_EQ(circles(two), (std::set<QStringList>{{"a", "b"}, {"c", "d", "e"}}));
    EXPECT_TRUE(circles({{"a", {"b"}}, {"b", {"c"}}, {"c", {}}}).empty());
}

TEST(StructureTest, DeclaredModuleDependenciesHaveNoCycle)
{
    const std::map<QString, Module> modules = declaredModules();
    ASSERT_GT(modules.size(), 50u);
    Graph graph;
    for (const auto &[name, m] : modules)
        graph[name] = m.deps;
    EXPECT_EQ(findCycle(graph), QString());
}

TEST(StructureTest, IncludesBetweenModulesHaveNoCycle)
{
    const QHash<QString, std::set<QString>> units = unitIncludes();
    // The module of each file with a source; the server and the program are
    // one module each.
    QHash<QString, QString> moduleOf;
    for (const auto &[name, m] : declaredModules())
        for (const QString &source : m.sources)
            moduleOf.insert(source, name);
    for (auto it = units.cbegin(); it != units.cend(); ++it)
        if (topOf(it.key()) == QLatin1String("server") || topOf(it.key()) == QLatin1String("runner"))
            moduleOf.insert(it.key(), topOf(it.key()));
    // The modules a file reaches, through headers without a source.
    std::function<void(const QString &, std::set<QString> &, QSet<QString> &)> reach =
        [&](const QString &unit, std::set<QString> &out, QSet<QString> &seen) {
            for (const QString &next : units.value(unit)) {
                if (moduleOf.contains(next))
                    out.insert(moduleOf.value(next));
                else if (!seen.contains(next)) {
                    seen.insert(next);
                    reach(next, out, seen);
                }
            }
        };
    Graph graph;
    size_t edges = 0;
    for (auto it = moduleOf.cbegin(); it != moduleOf.cend(); ++it) {
        std::set<QString> reached;
        QSet<QString> seen;
        reach(it.key(), reached, seen);
        reached.erase(it.value());
        edges += reached.size();
        graph[it.value()].insert(reached.begin(), reached.end());
    }
    ASSERT_GT(edges, 100u);
    EXPECT_EQ(findCycle(graph), QString());
}

TEST(StructureTest, FilesIncludeEachOtherInNoCircle)
{
    // Files (a header and its source as one) that include one another: none.
    // Shared declarations go down into a header both include, or the lower
    // file reports to the higher one through signals or a small interface.
    const QHash<QString, std::set<QString>> units = unitIncludes();
    ASSERT_GT(units.size(), 300);
    Graph graph;
    for (auto it = units.cbegin(); it != units.cend(); ++it)
        graph[it.key()] = it.value();
    for (const QStringList &circle : circles(graph))
        ADD_FAILURE() << "circle: " << circle.join(QStringLiteral(" ↔ ")).toStdString();
}

TEST(StructureTest, NoIncludeRunsFromALowerLayerToAHigherOne)
{
    // Each folder with the folders above it, whose files it never names.
    const struct {
        QString from;
        QStringList above;
    } layers[] = {
        {QStringLiteral("common"), {QStringLiteral("app"), QStringLiteral("server"), QStringLiteral("runner")}},
        {QStringLiteral("app"), {QStringLiteral("server"), QStringLiteral("runner")}},
        {QStringLiteral("server"), {QStringLiteral("runner"), QStringLiteral("app")}},
    };
    const Includes includes = includesOfFiles();
    ASSERT_GT(includes.files.size(), 600u);
    for (const QString &name : includes.ambiguous)
        ADD_FAILURE() << "a name two folders hold: " << name.toStdString();
    for (const auto &layer : layers)
        for (const auto &[path, included] : includes.files)
            if (topOf(path) == layer.from)
                for (const QString &file : included)
                    if (layer.above.contains(topOf(file)))
                        ADD_FAILURE() << path.toStdString() << " includes " << file.toStdString();
}

TEST(StructureTest, TheLayerBelowBothProgramsUsesQtCoreAlone)
{
    // Its modules link no other Qt library, and its files include no header
    // of another (a class header such as <QImage> is looked up in Qt Core's
    // folder).
    for (const auto &[name, m] : declaredModules())
        if (!m.sources.isEmpty() && topOf(m.sources.front()) == QLatin1String("common"))
            for (const QString &dep : m.deps)
                if (dep.startsWith(QLatin1String("Qt6::")))
                    EXPECT_EQ(dep, QStringLiteral("Qt6::Core")) << name.toStdString();
    const QDir core(QLibraryInfo::path(QLibraryInfo::HeadersPath) + QStringLiteral("/QtCore"));
    ASSERT_TRUE(core.exists(QStringLiteral("QString"))) << core.path().toStdString();
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+<(Q[^>]*)>"),
                                            QRegularExpression::MultilineOption);
    int qtIncludes = 0;
    for (QDirIterator it(kRoot.filePath(QStringLiteral("common")), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                         QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        const QString path = it.next();
        for (auto m = include.globalMatch(readText(path)); m.hasNext();) {
            const QString header = m.next().captured(1);
            ++qtIncludes;
            const bool ofCore = header.contains(QLatin1Char('/')) ? header.startsWith(QLatin1String("QtCore/"))
                                                                   : core.exists(header);
            EXPECT_TRUE(ofCore) << kRoot.relativeFilePath(path).toStdString() << " includes <" << header.toStdString()
                                << ">";
        }
    }
    EXPECT_GT(qtIncludes, 0);
}

} // namespace
