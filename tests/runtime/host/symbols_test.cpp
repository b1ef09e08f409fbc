// The runtime libraries define no global symbol of their own outside
// namespace k7r, so none can meet a library's: nm lists every defined
// global of runtime_kernel, runtime_storage, runtime_display,
// runtime_platform, runtime_media, runtime_ext, runtime_input and
// runtime_host, and each strong one is in the namespace, or is a C
// name that the function table or the assembly needs as it is. Weak definitions are inline functions and template
// instantiations, which the headers of other libraries (the standard library's first) put into every object that uses
// them; they are not checked.
#include <cxxabi.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/kernel/api_table.h"

namespace {

struct DefinedSymbol {
  std::string object;  // archive:member
  char kind;           // nm's letter
  std::string name;    // as linked
};

// nm -A lines: "archive:member:value kind name".
std::vector<DefinedSymbol> definedGlobals(const std::string& library) {
  std::vector<DefinedSymbol> symbols;
  const std::string command = std::string(NM_PROGRAM) + " -A -g --defined-only '" + library + "'";
  std::FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return symbols;
  char line[4096];
  while (std::fgets(line, sizeof line, pipe) != nullptr) {
    std::istringstream fields(line);
    std::string where;
    std::string kind;
    std::string name;
    if (!(fields >> where >> kind >> name) || kind.size() != 1) continue;
    symbols.push_back({where.substr(0, where.rfind(':')), kind[0], name});
  }
  pclose(pipe);
  return symbols;
}

// Every identifier in the runtime's assembly sources, comments left out:
// the C names the assembly defines or calls.
std::set<std::string> assemblyNames(const std::string& sourceFolder) {
  std::set<std::string> names;
  const std::regex identifier("[A-Za-z_][A-Za-z0-9_]*");
  for (const auto& entry : std::filesystem::recursive_directory_iterator(sourceFolder)) {
    if (entry.path().extension() != ".S") continue;
    std::ifstream in(entry.path());
    std::string line;
    while (std::getline(in, line)) {
      for (const char* comment : {"@", "//", "# "}) {
        const size_t at = line.find(comment);
        if (at != std::string::npos && (comment[0] != '#' || line.find_first_not_of(" \t") == at)) line.erase(at);
      }
      for (std::sregex_iterator it(line.begin(), line.end(), identifier), end; it != end; ++it) {
        names.insert(it->str());
      }
    }
  }
  return names;
}

bool isFunctionTableName(const std::string& name) {
  for (const char* entry : k7r::kApiEntryNames) {
    if (name == entry) return true;
  }
  return false;
}

enum class Owner { Namespace, CName, OtherCpp, Foreign };

// Whose a mangled or C name is: inside namespace k7r (functions, data,
// vtables, typeinfo, guard variables and TLS wrappers of its entities), a C
// name, any other C++ name (global scope or another namespace), or the
// standard library's and the compiler runtime's.
Owner ownerOf(const std::string& name) {
  // The address sanitizer's instrumentation defines an ODR indicator beside
  // each global of ours (`__odr_asan.<name>`): the compiler's, not ours.
  for (const char* instrumentation : {"__odr_asan", "__asan_", "__tsan_"}) {
    if (name.rfind(instrumentation, 0) == 0) return Owner::Foreign;
  }
  if (name.rfind("_Z", 0) != 0) return name.rfind("DW.ref.", 0) == 0 ? Owner::Foreign : Owner::CName;
  std::string rest = name.substr(2);
  for (const char* special : {"TV", "TI", "TS", "TT", "TH", "TW", "GV", "GR"}) {
    if (rest.rfind(special, 0) == 0) {
      rest = rest.substr(2);
      break;
    }
  }
  if (!rest.empty() && rest[0] == 'Z') rest = rest.substr(1);  // an entity local to a function
  if (!rest.empty() && rest[0] == 'N') {
    rest = rest.substr(1);
    while (!rest.empty() && (rest[0] == 'r' || rest[0] == 'V' || rest[0] == 'K' || rest[0] == 'R' || rest[0] == 'O')) {
      rest = rest.substr(1);
    }
  }
  if (rest.rfind("3k7r", 0) == 0) return Owner::Namespace;
  if (rest.rfind("St", 0) == 0 || rest.rfind("9__gnu_cxx", 0) == 0 || rest.rfind("10__cxxabiv1", 0) == 0) {
    return Owner::Foreign;
  }
  return Owner::OtherCpp;
}

// Strong definitions: text, data, bss, read-only data, small data, common,
// indirect functions, and GNU unique objects (inline variables).
bool isStrongDefinition(char kind) { return std::string("TDBRGSCiu").find(kind) != std::string::npos; }

bool isAllowed(const DefinedSymbol& symbol, const std::set<std::string>& assembly) {
  if (!isStrongDefinition(symbol.kind)) return true;
  switch (ownerOf(symbol.name)) {
    case Owner::Namespace:
    case Owner::Foreign: return true;
    case Owner::CName:
      return symbol.name == "main" || isFunctionTableName(symbol.name) || assembly.count(symbol.name) != 0;
    case Owner::OtherCpp: return false;
  }
  return false;
}

std::string demangled(const std::string& name) {
  int status = 0;
  char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
  std::string result = status == 0 && text != nullptr ? text : name;
  std::free(text);
  return result;
}

std::vector<std::string> runtimeLibraries() {
  std::vector<std::string> libraries;
  std::stringstream list(RUNTIME_LIBRARIES);
  for (std::string library; std::getline(list, library, '|');) libraries.push_back(library);
  return libraries;
}

struct OwnerCase {
  const char* name;
  Owner owner;
};

class SymbolOwner : public ::testing::TestWithParam<OwnerCase> {};

TEST_P(SymbolOwner, IsReadFromTheMangledName) { EXPECT_EQ(ownerOf(GetParam().name), GetParam().owner); }

INSTANTIATE_TEST_SUITE_P(
    Names, SymbolOwner,
    ::testing::Values(OwnerCase{"_ZN3k7r10readConfigEPKc", Owner::Namespace},
                      OwnerCase{"_ZNK3k7r12ScopedThing4nameEv", Owner::Namespace},
                      OwnerCase{"_ZTVN3k7r5TableE", Owner::Namespace}, OwnerCase{"_ZTIN3k7r5TableE", Owner::Namespace},
                      OwnerCase{"_ZGVZN3k7r4readEvE5cache", Owner::Namespace},
                      OwnerCase{"_ZTWN3k7r11threadStateE", Owner::Namespace},
                      OwnerCase{"_ZN3k7r12_GLOBAL__N_14stepEv", Owner::Namespace},
                      OwnerCase{"_Z10readConfigPKc", Owner::OtherCpp}, OwnerCase{"_ZN5Table4openEv", Owner::OtherCpp},
                      OwnerCase{"_ZTV5Table", Owner::OtherCpp}, OwnerCase{"_ZN4k7rx4openEv", Owner::OtherCpp},
                      OwnerCase{"_ZNSt6vectorIiSaIiEE9push_backERKi", Owner::Foreign},
                      OwnerCase{"_ZZNSt19_Sp_make_shared_tag5_S_tiEvE5__tag", Owner::Foreign},
                      OwnerCase{"DW.ref.__gxx_personality_v0", Owner::Foreign},
                      OwnerCase{"__odr_asan.apiFastLockWord", Owner::Foreign}, OwnerCase{"qvFibreSwap", Owner::CName},
                      OwnerCase{"main", Owner::CName}));

TEST(SymbolRule, StrongNamesOutsideTheNamespaceNeedTheTableOrTheAssembly) {
  const std::set<std::string> assembly = {"qvFibreSwap"};
  EXPECT_TRUE(isAllowed({"a.o", 'T', "_ZN3k7r4openEv"}, assembly));
  EXPECT_TRUE(isAllowed({"a.o", 'T', "main"}, assembly));
  EXPECT_TRUE(isAllowed({"a.o", 'T', "unavailableApiEntry"}, assembly));
  EXPECT_TRUE(isAllowed({"a.o", 'T', "qvFibreSwap"}, assembly));
  EXPECT_TRUE(isAllowed({"a.o", 'W', "_Z4openv"}, assembly));
  EXPECT_FALSE(isAllowed({"a.o", 'T', "_Z4openv"}, assembly));
  EXPECT_FALSE(isAllowed({"a.o", 'B', "findDrive"}, assembly));
  EXPECT_FALSE(isAllowed({"a.o", 'D', "qvFibreStart"}, assembly));
  EXPECT_FALSE(isAllowed({"a.o", 'u', "_ZN10kTableDataE"}, assembly));
}

TEST(RuntimeLibraries, DefineNoGlobalSymbolOutsideTheNamespace) {
  const std::set<std::string> assembly = assemblyNames(RUNTIME_SOURCES);
  ASSERT_TRUE(assembly.count("qvFibreSwap") != 0) << "no assembly sources under " << RUNTIME_SOURCES;
  const std::vector<std::string> libraries = runtimeLibraries();
  ASSERT_EQ(libraries.size(), 8u);
  for (const std::string& library : libraries) {
    const std::vector<DefinedSymbol> symbols = definedGlobals(library);
    size_t inNamespace = 0;
    std::string offenders;
    for (const DefinedSymbol& symbol : symbols) {
      if (ownerOf(symbol.name) == Owner::Namespace) ++inNamespace;
      if (!isAllowed(symbol, assembly)) {
        offenders += "  " + std::string(1, symbol.kind) + " " + demangled(symbol.name) + "  (" + symbol.object + ")\n";
      }
    }
    EXPECT_GT(inNamespace, 0u) << "nm listed nothing of k7r in " << library;
    EXPECT_TRUE(offenders.empty()) << library << " defines global symbols outside namespace k7r:\n" << offenders;
  }
}

}  // namespace
