// Generates the row, companion and table classes of the local index from its schema description.
// Usage: schema_gen <description> <output folder> <include path of that folder>
// Writes one header a table (tables/<name>_g.h), the table set with every table only declared
// (library_tables_g.h), a header that includes them all (library_db_g.h) and the one source.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Column {
  std::string sqlName;
  std::string field;
  std::string type;  // TEXT INTEGER REAL BLOB BOOLEAN
  bool nullable = false;
  std::string defaultLiteral;  // empty when none
  bool hasDefault = false;
  bool autoIncrement = false;
};

struct TableDesc {
  std::string sqlName;
  std::string declaration;
  std::string rowClass;
  std::string companion;  // empty when none
  bool canAlias = true;
  std::vector<Column> columns;
  std::vector<int> key;
  bool hasAutoIncrement() const {
    for (const auto& c : columns)
      if (c.autoIncrement) return true;
    return false;
  }
};

struct IndexDesc {
  std::string accessor;
  std::string name;
  std::string sql;
};

std::string camel(const std::string& snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      upper = true;
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

std::string lowerFirst(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  return text;
}

std::string cppType(const Column& c) {
  if (c.type == "TEXT") return "std::string";
  if (c.type == "INTEGER") return "int64_t";
  if (c.type == "REAL") return "double";
  if (c.type == "BOOLEAN") return "bool";
  return "Bytes";
}

std::string fieldType(const Column& c) {
  return c.nullable ? "std::optional<" + cppType(c) + ">" : cppType(c);
}

bool byReference(const Column& c) {
  return c.nullable || c.type == "TEXT" || c.type == "BLOB";
}

std::string columnTypeEnum(const Column& c) {
  if (c.type == "TEXT") return "ColumnType::text";
  if (c.type == "INTEGER") return "ColumnType::integer";
  if (c.type == "REAL") return "ColumnType::real";
  if (c.type == "BOOLEAN") return "ColumnType::boolean";
  return "ColumnType::blob";
}

std::string cString(const std::string& text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

void parse(const std::string& path, std::vector<TableDesc>& tables, std::vector<IndexDesc>& indexes) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    auto fail = [&](const std::string& why) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": " + why);
    };
    if (word == "table") {
      TableDesc t;
      std::string alias;
      if (!(words >> t.sqlName >> t.declaration >> t.rowClass >> t.companion >> alias))
        fail("bad table line");
      if (t.companion == "-") t.companion.clear();
      if (alias != "alias" && alias != "noalias") fail("alias or noalias expected");
      t.canAlias = alias == "alias";
      tables.push_back(t);
    } else if (word == "column") {
      if (tables.empty()) fail("column before table");
      Column c;
      std::string nullWord;
      if (!(words >> c.sqlName >> c.type >> nullWord)) fail("bad column line");
      if (c.type != "TEXT" && c.type != "INTEGER" && c.type != "REAL" && c.type != "BLOB" &&
          c.type != "BOOLEAN")
        fail("unknown type");
      if (nullWord == "NOT") {
        std::string second;
        if (!(words >> second) || second != "NULL") fail("NOT NULL expected");
      } else if (nullWord == "NULL") {
        c.nullable = true;
      } else {
        fail("NULL or NOT NULL expected");
      }
      while (words >> word) {
        if (word == "DEFAULT") {
          if (!(words >> c.defaultLiteral)) fail("default expected");
          c.hasDefault = true;
        } else if (word == "AUTOINCREMENT") {
          c.autoIncrement = true;
        } else {
          fail("unexpected " + word);
        }
      }
      c.field = camel(c.sqlName);
      tables.back().columns.push_back(c);
    } else if (word == "key") {
      if (tables.empty()) fail("key before table");
      auto& t = tables.back();
      while (words >> word) {
        int found = -1;
        for (size_t i = 0; i < t.columns.size(); ++i)
          if (t.columns[i].sqlName == word) found = static_cast<int>(i);
        if (found < 0) fail("key column not found: " + word);
        t.key.push_back(found);
      }
      if (t.key.empty()) fail("empty key");
    } else if (word == "index") {
      IndexDesc index;
      if (!(words >> index.accessor)) fail("bad index line");
      std::getline(words, index.sql);
      index.sql.erase(0, index.sql.find_first_not_of(' '));
      std::istringstream sqlWords(index.sql);
      std::string create, kw;
      sqlWords >> create >> kw >> index.name;
      indexes.push_back(index);
    } else {
      fail("unknown line");
    }
  }
  for (const auto& t : tables)
    if (t.key.empty()) throw std::runtime_error("table without key: " + t.sqlName);
}

// One table's row, companion and table classes; a unit includes the headers of the tables it uses.
void writeTableHeader(std::ostream& h, const TableDesc& t) {
  h << "// Generated by tools/schema_gen from library_schema.txt. Do not edit.\n#pragma once\n\n"
       "#include <cstdint>\n#include <optional>\n#include <string>\n\n"
       "#include \"core_sync/src/db/library_tables_g.h\"\n#include \"core_sync/src/db/table.h\"\n\n"
       "namespace ombrel::sync::db {\n\n";
  const std::string definition = "k" + t.declaration + "Spec";
  h << "extern const TableDefinition " << definition << ";\n\n";
  // Row class.
  h << "class " << t.rowClass << " final : public Insertable {\n public:\n  struct Fields {\n";
  for (const auto& c : t.columns) {
    h << "    " << fieldType(c) << " " << c.field;
    if (c.nullable)
      h << " = std::nullopt;\n";
    else if (c.type == "INTEGER")
      h << " = 0;\n";
    else if (c.type == "REAL")
      h << " = 0.0;\n";
    else if (c.type == "BOOLEAN")
      h << " = false;\n";
    else
      h << ";\n";
  }
  h << "    bool operator==(const Fields&) const = default;\n  };\n";
  h << "  // Each given field replaces the old one; a nullable field can be set, cleared or kept.\n";
  h << "  struct Changes {\n";
  for (const auto& c : t.columns)
    h << "    std::optional<" << fieldType(c) << "> " << c.field << " = std::nullopt;\n";
  h << "  };\n\n";
  h << "  explicit " << t.rowClass << "(Fields fields) : f_(std::move(fields)) {}\n";
  for (const auto& c : t.columns) {
    if (byReference(c))
      h << "  const " << fieldType(c) << "& " << c.field << "() const { return f_." << c.field << "; }\n";
    else
      h << "  " << fieldType(c) << " " << c.field << "() const { return f_." << c.field << "; }\n";
  }
  h << "  const Fields& fields() const { return f_; }\n";
  h << "  " << t.rowClass << " copyWith(const Changes& changes) const;\n";
  h << "  ColumnMap columnMap() const override;\n";
  h << "  bool eachColumn(ColumnSink& sink) const override;\n";
  h << "  std::string describe(bool redacted) const override;\n";
  h << "  std::string toString() const { return describe(false); }\n";
  h << "  Json toJson() const;\n  size_t hash() const;\n";
  h << "  bool operator==(const " << t.rowClass
    << "& other) const { return this == &other || f_ == other.f_; }\n";
  h << "\n private:\n  Fields f_;\n};\n\n";
  // Companion.
  if (!t.companion.empty()) {
    // The slots sit in a base of their own, whose layout is standard, so that the shared code reaches
    // each by its offset.
    h << "struct " << t.companion << "Slots {\n";
    for (const auto& c : t.columns)
      h << "  Slot<" << fieldType(c) << "> " << c.field << ";\n";
    if (!t.hasAutoIncrement()) h << "  Slot<int64_t> rowid;\n";
    h << "};\n\n";
    h << "class " << t.companion << " final : public Insertable, public " << t.companion
      << "Slots {\n public:\n";
    h << "  // The insert form: the required columns are arguments, every other slot stays absent.\n";
    h << "  static " << t.companion << " insert(";
    bool first = true;
    for (const auto& c : t.columns) {
      if (c.nullable || c.hasDefault || c.autoIncrement) continue;
      if (!first) h << ", ";
      first = false;
      h << cppType(c) << " " << c.field;
    }
    h << ");\n";
    h << "  // A copy in which every present slot of changes replaces the old slot.\n";
    h << "  " << t.companion << " copyWith(const " << t.companion << "& changes) const;\n";
    h << "  ColumnMap columnMap() const override;\n";
    h << "  bool eachColumn(ColumnSink& sink) const override;\n";
    h << "  std::string describe(bool redacted) const override;\n";
    h << "  std::string toString() const { return describe(false); }\n";
    h << "  size_t hash() const;\n";
    h << "  bool operator==(const " << t.companion
      << "& other) const { return columnMap() == other.columnMap(); }\n";
    h << "};\n\n";
  }
  // Table class.
  const std::string cls = t.declaration + "Table";
  h << "class " << cls << " final : public Table {\n public:\n";
  h << "  using Row = " << t.rowClass << ";\n";
  h << "  explicit " << cls << "(const void* database, std::optional<std::string> alias = std::nullopt)\n"
    << "      : Table(" << definition << ", database, std::move(alias)) {}\n";
  for (size_t i = 0; i < t.columns.size(); ++i)
    h << "  const ColumnDescriptor& " << t.columns[i].field << "() const { return columns()[" << i
      << "]; }\n";
  if (t.canAlias)
    h << "  " << cls << " aliased(std::string alias) const { return " << cls
      << "(database(), std::move(alias)); }\n";
  h << "  " << t.rowClass
    << " map(const ResultRow& data, std::optional<std::string_view> tablePrefix = std::nullopt) const;\n";
  h << "  // The same, moving texts and blobs out of a row that is not needed afterwards.\n";
  h << "  " << t.rowClass
    << " map(ResultRow&& data, std::optional<std::string_view> tablePrefix = std::nullopt) const;\n";
  h << "  Json mapToJson(const ResultRow& data, std::optional<std::string_view> tablePrefix) const "
       "override;\n";
  h << "\n private:\n  static " << t.rowClass << " read(RowReader& reader);\n";
  h << "};\n\n}  // namespace ombrel::sync::db\n";
}

// The table set of one database, with every table class only declared: a unit that passes tables on
// reads none of them.
void writeTablesHeader(std::ostream& h, const std::vector<TableDesc>& tables,
                       const std::vector<IndexDesc>& indexes) {
  h << "// Generated by tools/schema_gen from library_schema.txt. Do not edit.\n#pragma once\n\n"
       "#include <array>\n#include <memory>\n#include <variant>\n#include <vector>\n\n"
       "namespace ombrel::sync::db {\n\nclass Table;\n";
  for (const auto& t : tables) {
    h << "class " << t.rowClass << ";\n";
    if (!t.companion.empty()) h << "struct " << t.companion << "Slots;\nclass " << t.companion << ";\n";
    h << "class " << t.declaration << "Table;\n";
  }
  h << "\nstruct IndexDefinition {\n  const char* accessor;\n  const char* name;\n  const char* sql;\n};\n\n";
  h << "inline constexpr std::array<IndexDefinition, " << indexes.size() << "> kDeclaredIndexes = {{\n";
  for (const auto& i : indexes)
    h << "    {" << cString(i.accessor) << ", " << cString(i.name) << ", " << cString(i.sql) << "},\n";
  h << "}};\n\n";
  h << "// One entity of the schema: a table object or a declared index.\n"
       "using SchemaEntity = std::variant<const Table*, const IndexDefinition*>;\n\n";
  h << "// The table objects of one database, made once and handed out every time.\nclass LibraryTables {\n "
       "public:\n"
       "  explicit LibraryTables(const void* database);\n"
       "  virtual ~LibraryTables();\n"
       "  LibraryTables(const LibraryTables&) = delete;\n"
       "  LibraryTables& operator=(const LibraryTables&) = delete;\n\n";
  for (const auto& t : tables)
    h << "  const " << t.declaration << "Table& " << lowerFirst(t.declaration) << "() const;\n";
  for (size_t i = 0; i < indexes.size(); ++i)
    h << "  const IndexDefinition& " << indexes[i].accessor << "() const { return kDeclaredIndexes[" << i
      << "]; }\n";
  h << "  // The " << tables.size() << " tables, then the " << indexes.size()
    << " declared indexes, in creation order.\n  std::vector<SchemaEntity> schemaEntities() const;\n"
    << "  std::vector<const Table*> allTables() const;\n";
  h << "\n private:\n  struct Members;\n  std::unique_ptr<const Members> members_;\n};\n\n"
       "}  // namespace ombrel::sync::db\n";
}

// Every table at once, for the few units that go over the whole schema.
void writeUmbrella(std::ostream& h, const std::vector<TableDesc>& tables, const std::string& includeDir) {
  h << "// Generated by tools/schema_gen from library_schema.txt. Do not edit.\n#pragma once\n\n"
       "#include \""
    << includeDir << "/library_tables_g.h\"\n";
  for (const auto& t : tables)
    h << "#include \"" << includeDir << "/tables/" << t.sqlName << "_g.h\"\n";
}

void writeSource(std::ostream& s, const std::vector<TableDesc>& tables, const std::string& includeDir) {
  s << "// Generated by tools/schema_gen from library_schema.txt. Do not edit.\n#include \"" << includeDir
    << "/library_db_g.h\"\n\n#include <cstddef>\n#include <type_traits>\n\n#include "
       "\"core_sync/src/db/row_layout.h\"\n\n"
    << "namespace ombrel::sync::db {\n\n";
  for (const auto& t : tables) {
    const std::string definition = "k" + t.declaration + "Spec";
    s << "namespace {\nconst ColumnDefinition k" << t.declaration << "Columns[] = {\n";
    for (const auto& c : t.columns) {
      s << "    {" << cString(c.sqlName) << ", " << cString(c.field) << ", " << columnTypeEnum(c) << ", "
        << (c.nullable ? "true" : "false") << ", " << (c.hasDefault ? cString(c.defaultLiteral) : "nullptr")
        << ", " << (c.autoIncrement ? "true" : "false") << "},\n";
    }
    s << "};\nconst int k" << t.declaration << "Key[] = {";
    for (size_t i = 0; i < t.key.size(); ++i)
      s << (i ? ", " : "") << t.key[i];
    s << "};\n}  // namespace\n\n";
    s << "const TableDefinition " << definition << " = {" << cString(t.sqlName) << ", "
      << cString(t.declaration) << ", " << cString(t.rowClass) << ", "
      << (t.companion.empty() ? "nullptr" : cString(t.companion)) << ", k" << t.declaration << "Columns, k"
      << t.declaration << "Key, " << (t.canAlias ? "true" : "false") << "};\n\n";
    const std::string& row = t.rowClass;
    const std::string& comp = t.companion;
    const std::string layout = "k" + t.declaration + "Layout";
    // Where each column's value lives in the row, its changes and the companion: the shared functions of
    // row_layout.cpp do the per-column work from this table.
    s << "static_assert(std::is_standard_layout_v<" << row << "::Fields> && std::is_standard_layout_v<" << row
      << "::Changes>";
    if (!comp.empty()) s << " && std::is_standard_layout_v<" << comp << "Slots>";
    s << ");\n\nnamespace {\nconst FieldPlace k" << t.declaration << "Places[] = {\n";
    for (const auto& c : t.columns) {
      s << "    {offsetof(" << row << "::Fields, " << c.field << "), offsetof(" << row << "::Changes, "
        << c.field << "), ";
      if (comp.empty())
        s << "0";
      else
        s << "offsetof(" << comp << "Slots, " << c.field << ")";
      s << "},\n";
    }
    s << "};\nconst RowLayout " << layout << " = {" << definition << ", k" << t.declaration << "Places, ";
    if (!comp.empty() && !t.hasAutoIncrement())
      s << "offsetof(" << comp << "Slots, rowid)";
    else
      s << "kNoRowidSlot";
    s << "};\n}  // namespace\n\n";
    s << row << " " << row << "::copyWith(const Changes& changes) const {\n  Fields next = f_;\n"
      << "  applyChanges(" << layout << ", &next, &changes);\n  return " << row
      << "(std::move(next));\n}\n\n";
    s << "ColumnMap " << row << "::columnMap() const {\n  return fieldsColumnMap(" << layout
      << ", &f_);\n}\n\n";
    s << "bool " << row << "::eachColumn(ColumnSink& sink) const {\n  sinkFields(" << layout
      << ", &f_, sink);\n  return true;\n}\n\n";
    s << "std::string " << row << "::describe(bool redacted) const {\n  return describeFields(" << layout
      << ", &f_, redacted);\n}\n\n";
    s << "Json " << row << "::toJson() const {\n  return fieldsJson(" << layout << ", &f_);\n}\n\n";
    s << "size_t " << row << "::hash() const {\n  return hashFields(" << layout << ", &f_);\n}\n\n";
    if (!comp.empty()) {
      const std::string slots = comp + "Slots";
      s << comp << " " << comp << "::insert(";
      bool first = true;
      std::string body;
      for (const auto& c : t.columns) {
        if (c.nullable || c.hasDefault || c.autoIncrement) continue;
        if (!first) s << ", ";
        first = false;
        s << cppType(c) << " " << c.field;
        body += "  companion." + c.field + " = std::move(" + c.field + ");\n";
      }
      s << ") {\n  " << comp << " companion;\n" << body << "  return companion;\n}\n\n";
      s << comp << " " << comp << "::copyWith(const " << comp << "& changes) const {\n  " << comp
        << " next = *this;\n  applySlots(" << layout << ", static_cast<" << slots
        << "*>(&next), static_cast<const " << slots << "*>(&changes));\n  return next;\n}\n\n";
      s << "ColumnMap " << comp << "::columnMap() const {\n  return slotsColumnMap(" << layout
        << ", static_cast<const " << slots << "*>(this));\n}\n\n";
      s << "bool " << comp << "::eachColumn(ColumnSink& sink) const {\n  sinkSlots(" << layout
        << ", static_cast<const " << slots << "*>(this), sink);\n  return true;\n}\n\n";
      s << "std::string " << comp << "::describe(bool redacted) const {\n  return describeSlots(" << layout
        << ", static_cast<const " << slots << "*>(this), redacted);\n}\n\n";
      s << "size_t " << comp << "::hash() const {\n  return hashColumns(columnMap());\n}\n\n";
    }
    const std::string cls = t.declaration + "Table";
    s << row << " " << cls << "::read(RowReader& reader) {\n  " << row << "::Fields f;\n  readFields("
      << layout << ", reader, &f);\n  return " << row << "(std::move(f));\n}\n\n";
    s << row << " " << cls << "::map(const ResultRow& data, std::optional<std::string_view> "
      << "tablePrefix) const {\n  RowReader reader(data, tablePrefix);\n  return read(reader);\n}\n\n";
    s << row << " " << cls << "::map(ResultRow&& data, std::optional<std::string_view> "
      << "tablePrefix) const {\n  RowReader reader(std::move(data), tablePrefix);\n  return "
         "read(reader);\n}\n\n";
    s << "Json " << cls << "::mapToJson(const ResultRow& data, std::optional<std::string_view> tablePrefix) "
      << "const {\n  return map(data, tablePrefix).toJson();\n}\n\n";
  }
  s << "struct LibraryTables::Members {\n  explicit Members(const void* database)\n      : ";
  for (size_t i = 0; i < tables.size(); ++i)
    s << (i ? ",\n        " : "") << lowerFirst(tables[i].declaration) << "(database)";
  s << " {}\n";
  for (const auto& t : tables)
    s << "  " << t.declaration << "Table " << lowerFirst(t.declaration) << ";\n";
  s << "};\n\n";
  s << "LibraryTables::LibraryTables(const void* database) : members_(std::make_unique<Members>(database)) "
       "{}\n\n"
       "LibraryTables::~LibraryTables() = default;\n\n";
  for (const auto& t : tables)
    s << "const " << t.declaration << "Table& LibraryTables::" << lowerFirst(t.declaration)
      << "() const {\n  return members_->" << lowerFirst(t.declaration) << ";\n}\n\n";
  s << "std::vector<const Table*> LibraryTables::allTables() const {\n  return {";
  for (size_t i = 0; i < tables.size(); ++i)
    s << (i ? ", " : "") << "&members_->" << lowerFirst(tables[i].declaration);
  s << "};\n}\n\n";
  s << "std::vector<SchemaEntity> LibraryTables::schemaEntities() const {\n  std::vector<SchemaEntity> out;\n"
       "  for (const Table* table : allTables()) out.emplace_back(table);\n"
       "  for (const auto& index : kDeclaredIndexes) out.emplace_back(&index);\n  return out;\n}\n\n";
  s << "}  // namespace ombrel::sync::db\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: schema_gen <description> <output folder> <include path of that folder>\n";
    return 2;
  }
  try {
    std::vector<TableDesc> tables;
    std::vector<IndexDesc> indexes;
    parse(argv[1], tables, indexes);
    const std::string folder = argv[2];
    const std::string includeDir = argv[3];
    // Rewrite only on change, so that dependants are not rebuilt for nothing.
    auto writeIfChanged = [](const std::string& path, const std::string& text) {
      std::ifstream old(path, std::ios::binary);
      std::stringstream current;
      current << old.rdbuf();
      if (old && current.str() == text) return;
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out << text;
      if (!out) throw std::runtime_error("cannot write " + path);
    };
    for (const auto& t : tables) {
      std::ostringstream header;
      writeTableHeader(header, t);
      writeIfChanged(folder + "/tables/" + t.sqlName + "_g.h", header.str());
    }
    std::ostringstream tablesHeader, umbrella, source;
    writeTablesHeader(tablesHeader, tables, indexes);
    writeUmbrella(umbrella, tables, includeDir);
    writeSource(source, tables, includeDir);
    writeIfChanged(folder + "/library_tables_g.h", tablesHeader.str());
    writeIfChanged(folder + "/library_db_g.h", umbrella.str());
    writeIfChanged(folder + "/library_db_g.cpp", source.str());
  } catch (const std::exception& error) {
    std::cerr << "schema_gen: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
