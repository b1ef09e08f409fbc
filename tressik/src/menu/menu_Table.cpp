/*
 * Builds tables of text as scene nodes and keeps them laid out. A change in a label travels
 * upwards: its layout listener calls the cell's `Text`, which has the row place its cells, and the
 * row then has the table stack its rows. Table, row and cell each own a group node, so moving a
 * row carries its cells along.
 */
#include "menu_Table.h"

#include <algorithm>

#include "menu_SceneNodes.h"
#include "qv_MemoryObjectBase.h"
#include "qv_RasterText.h"

namespace menu {

namespace {

// Every column is this wide, whatever its text.
constexpr float kColumnWidth = 9.0f;

}  // namespace

// Puts an empty group where the template node stood, with its translation and orientation, and
// takes the template out of the scene. A null template gives a group with no parent.
MenuResources::Resource MenuResources::createFrom(const Resource& templateNode) {
  auto result = std::make_shared<ResourceInstance>();
  auto group = qv::makeObject<qv::SetImpl>();
  result->node = group;
  if (!templateNode || !templateNode->node) return result;
  const qv::SceneNodeImpl& from = *templateNode->node;
  float x = 0.0f, y = 0.0f, z = 0.0f;
  from.getTranslation(&x, &y, &z);
  group->setTranslation(x, y, z);
  group->setOrientationQuat(from.getOrientationQuat());
  if (boost::intrusive_ptr<qv::SetImpl> parent = asGroup(from.getParent())) {
    // The template resource holds its own reference, so the node outlives its removal.
    parent->removeChild(templateNode->node.get());
    parent->addChild(group);
  }
  return result;
}

void Text::notifyLayoutChange() {
  if (row != nullptr) row->needChangeLayout();
}

// A description of another kind leaves the row without cells.
TableRow::TableRow(Screen& screen, const MenuResources::Resource& rowDescription)
    : group(qv::makeObject<qv::SetImpl>()) {
  auto description = std::dynamic_pointer_cast<MenuResources::TableRowResourceInstance>(rowDescription);
  if (!description) return;
  for (const std::shared_ptr<MenuResources::TextResourceInstance>& cellDescription : description->cells) {
    auto outer = qv::makeObject<qv::SetImpl>();
    auto inner = qv::makeObject<qv::SetImpl>();
    // `TextField` looks its node up by this name, so the inner group must be named and attached
    // first. Each cell has its own outer group, so the repeated name does not clash.
    inner->setUserIDFromName("cell_0");
    outer->addChild(inner);
    auto cell = std::make_unique<Text>();
    cell->field = std::make_unique<TextField>(outer, "cell_0", screen.textDrawer, nullptr, 0, screen.textOrientation,
                                              "", cellDescription->colour);
    cell->field->label->setTextScale(cellDescription->textScale[0], cellDescription->textScale[1],
                                     cellDescription->textScale[2]);
    group->addChild(outer);
    cell->node = outer;
    cell->row = this;
    cell->alignment = cellDescription->alignment;
    Text* raw = cell.get();
    // Added after the setup above, so that setup triggers no layout. The raw pointer stays valid
    // when `cell` moves into the vector, since only the owning pointer moves.
    cell->field->label->layoutListeners.push_back([raw] { raw->notifyLayoutChange(); });
    cells.push_back(std::move(cell));
  }
}

void TableRow::needChangeLayout() {
  height = 0.0f;
  width = 0.0f;
  float x = 0.0f;
  for (const std::unique_ptr<Text>& cell : cells) {
    cell->node->setTranslation(x, 0.0f, 0.0f);
    x += kColumnWidth;
    width += kColumnWidth;
    const Label& label = *cell->field->label;
    const float charHeight = label.font ? float(label.font->getCharHeight()) : 0.0f;
    height = label.textScale[1] * std::max(charHeight, height);
    label.rasterText->setAlignment(cell->alignment);
    // A right-aligned cell moves to the right edge of its column: `x` has already advanced, so the
    // first cell sits at 9 instead of 0.
    if ((cell->alignment & qv::RasterTextImpl::ALIGN_RIGHT) != 0) cell->node->setTranslation(x, 0.0f, 0.0f);
  }
  if (table != nullptr) table->needChangeLayout();
}

Table::Table(Screen& owner, const MenuResources::Resource& place) : screen(owner) {
  instance = std::make_shared<MenuResources::ResourceInstance>();
  auto group = qv::makeObject<qv::SetImpl>();
  instance->node = group;
  if (place) {
    if (boost::intrusive_ptr<qv::SetImpl> holder = asGroup(place->node)) holder->addChild(group);
  }
}

// Takes ownership of `row`, which must come from `new` and be added only once. Nothing is
// positioned until the next layout change.
void Table::addRow(TableRow* row) {
  row->table = this;
  if (boost::intrusive_ptr<qv::SetImpl> group = asGroup(instance->node)) group->addChild(row->group);
  rows.push_back(std::shared_ptr<TableRow>(row));
}

// Centres the rows around the table's origin, the first at the highest z. Two rows of heights 2
// and 3 total 5 and land at z 2.5 and 0.5; a row of three columns is 27 wide and starts at x
// -13.5.
void Table::needChangeLayout() {
  float total = 0.0f;
  for (const std::shared_ptr<TableRow>& row : rows) total += row->height;
  float y = 0.0f;
  for (const std::shared_ptr<TableRow>& row : rows) {
    row->group->setTranslation(-row->width * 0.5f, 0.0f, total * 0.5f - y);
    y += row->height;
  }
}

}  // namespace menu
