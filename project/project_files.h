// The name a project file gives its project. Each reader takes the file's
// text and returns the name, or nothing when the file is malformed or names
// no project; only the one value is parsed, never the whole file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kelvorn {

// package.json: the top-level "name" string.
std::optional<std::string> packageJsonName(std::string_view text);
// pyproject.toml: "name" in the [project] table.
std::optional<std::string> pyprojectName(std::string_view text);
// Cargo.toml: "name" in the [package] table.
std::optional<std::string> cargoName(std::string_view text);
// The string value of key in the table [table] of a TOML text; only basic
// ("...") and literal ('...') one-line strings count.
std::optional<std::string> tomlTableString(std::string_view text, std::string_view table,
                                           std::string_view key);
// go.mod: the path of the "module" line.
std::optional<std::string> goModule(std::string_view text);
// pom.xml: the project's own <artifactId>, a direct child of <project>
// (the one inside <parent> names another project).
std::optional<std::string> pomArtifactId(std::string_view text);

}  // namespace kelvorn
