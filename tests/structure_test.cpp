// The house's arrows point one way: the modules' declared dependencies have
// no cycle, and neither do the includes between modules (a header and its
// source counted as one file, a header without a source counted in every
// module that includes it).
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>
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
    QStringList sources;     // paths under app/, without their extension
    std::set<QString> deps;  // other modules, without "velora_"
};

// The modules declared in app/modules: their sources and dependencies.
std::map<QString, Module> declaredModules()
{
    static const QRegularExpression comment(QStringLiteral("#[^\\n]*"));
    static const QRegularExpression call(QStringLiteral("velora_module\\(([^)]*)\\)"));
    std::map<QString, Module> out;
    QDir dir(kRoot.filePath(QStringLiteral("app/modules")));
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
                    m.sources << w.left(w.lastIndexOf(QLatin1Char('.')));
                else if (section == QLatin1String("DEPS") && w.startsWith(QLatin1String("velora_")))
                    m.deps.insert(w.mid(7));
            }
            out[module] = m;
        }
    }
    return out;
}

// Every header and source of app/ and server/ as a unit (a header and its
// source as one, named by their path without extension) with the other units
// it includes.
QHash<QString, std::set<QString>> unitIncludes()
{
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([^\"]+)\""),
                                            QRegularExpression::MultilineOption);
    QSet<QString> paths;
    QStringList files;
    for (const char *top : {"app", "server"})
        for (QDirIterator it(kRoot.filePath(QLatin1String(top)), {QStringLiteral("*.h"), QStringLiteral("*.cpp")},
                             QDir::Files, QDirIterator::Subdirectories);
             it.hasNext();) {
            const QString path = kRoot.relativeFilePath(it.next());
            paths.insert(path);
            files << path;
        }
    auto unitOf = [](const QString &path) { return path.left(path.lastIndexOf(QLatin1Char('.'))); };
    QHash<QString, std::set<QString>> unitIncludes;
    for (const QString &path : files) {
        const QString unit = unitOf(path);
        std::set<QString> &to = unitIncludes[unit];
        for (auto it = include.globalMatch(readText(kRoot.filePath(path))); it.hasNext();) {
            const QString name = it.next().captured(1);
            for (const QString &base : {QFileInfo(path).path(), QStringLiteral("app"), QStringLiteral("server")}) {
                const QString candidate = QDir::cleanPath(base + QLatin1Char('/') + name);
                if (paths.contains(candidate)) {
                    if (unitOf(candidate) != unit)
                        to.insert(unitOf(candidate));
                    break;
                }
            }
        }
    }
    return unitIncludes;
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
    // The module of each file with a source; the server is one module.
    QHash<QString, QString> moduleOf;
    for (const auto &[name, m] : declaredModules())
        for (const QString &source : m.sources)
            moduleOf.insert(QStringLiteral("app/") + source, name);
    for (auto it = units.cbegin(); it != units.cend(); ++it)
        if (it.key().startsWith(QLatin1String("server/")))
            moduleOf.insert(it.key(), QStringLiteral("server"));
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
    ASSERT_GT(units.size(), 250);
    Graph graph;
    for (auto it = units.cbegin(); it != units.cend(); ++it)
        graph[it.key()] = it.value();
    for (const QStringList &circle : circles(graph))
        ADD_FAILURE() << "circle: " << circle.join(QStringLiteral(" ↔ ")).toStdString();
}

} // namespace
