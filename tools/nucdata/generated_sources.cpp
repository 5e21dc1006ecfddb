/*
 * Maps each repository-relative path to the text of a generated source, drawing on the element,
 * fragment-table and ion cross-section generators; gen_nuclear_data writes every entry under the
 * repository root.
 */
#include "generated_sources.h"

#include "fragment_summary_tables.h"
#include "natural_elements.h"
#include "ion_reaction_cross_sections.h"

namespace brix::nucdata {

std::map<std::string, std::string> generatedSources() {
  // std::map orders the entries by path, whatever the order they are listed in.
  return {
      {"gpu/element_table.h", gpuElementTableHeader()},
      {"gpu/element_table.cpp", gpuElementTableSource()},
      {"gpu/fragment_tables.h", gpuFragmentTablesHeader()},
      {"gpu/ion_cross_sections.h", gpuIonCrossSectionsHeader()},
      {"gpu/ion_cross_sections.cpp", gpuIonCrossSectionsSource()},
      {"src/physics/carbon_reaction_tables.h", hostCarbonTablesHeader()},
      {"src/physics/carbon_reaction_tables.cpp", hostCarbonTablesSource()},
  };
}

}  // namespace brix::nucdata
