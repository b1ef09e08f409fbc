// Rows of text cells laid out at run time at a place of a screen's scene
// (the main menu's best results): every cell is a text field with its own
// colour, scale and alignment; a row lays itself out again whenever the
// text of one of its cells changes, and the table then restacks its rows
// from the top along -Z, centred on its origin. Main thread only.
#pragma once

#include <boost/intrusive_ptr.hpp>
#include <cstdint>
#include <memory>
#include <vector>

#include "menu_Label.h"
#include "menu_Screen.h"
#include "qv_SceneNode.h"
#include "qv_Set.h"

namespace menu {

// What tables are built from.
struct MenuResources {
  // A place in the scene.
  struct ResourceInstance {
    virtual ~ResourceInstance() = default;
    boost::intrusive_ptr<qv::SceneNodeImpl> node;
  };
  using Resource = std::shared_ptr<ResourceInstance>;

  // One cell: raster-text alignment flags, colour and text scale.
  struct TextResourceInstance : ResourceInstance {
    int32_t alignment = 0;
    uint32_t colour = 0xFFFFFFFFu;
    float textScale[3] = {0.04f, 0.04f, 0.04f};
  };

  // One row: its cells in column order.
  struct TableRowResourceInstance : ResourceInstance {
    std::vector<std::shared_ptr<TextResourceInstance>> cells;
  };

  // A new empty group with the template node's translation and orientation
  // takes the template's place in its parent group (the template leaves
  // the scene); the result holds the new group.
  static Resource createFrom(const Resource& templateNode);
};

class Control {
 public:
  virtual ~Control() = default;
  virtual void needChangeLayout() {}
};

class TableRow;
class Table;

// One cell of a row.
class Text : public Control {
 public:
  void notifyLayoutChange();

  boost::intrusive_ptr<qv::SetImpl> node;
  TableRow* row = nullptr;
  std::unique_ptr<TextField> field;
  int32_t alignment = 0;
};

class TableRow {
 public:
  // Builds the cells of the description with the screen's text drawer and
  // text orientation and the default font.
  TableRow(Screen& screen, const MenuResources::Resource& rowDescription);
  TableRow(const TableRow&) = delete;
  TableRow& operator=(const TableRow&) = delete;

  // Columns of 9 units side by side (a right-aligned cell at its column's
  // right edge), the height from the cells' fonts and scales; then the
  // table's layout.
  void needChangeLayout();

  Table* table = nullptr;
  boost::intrusive_ptr<qv::SetImpl> group;
  std::vector<std::unique_ptr<Text>> cells;
  float height = 0.0f;
  float width = 0.0f;
};

class Table : public Control {
 public:
  // A new group in the place's node (when that is a group).
  Table(Screen& screen, const MenuResources::Resource& place);

  // Takes the row and hangs its group in the table's.
  void addRow(TableRow* row);
  // Stacks the rows from the top, centred on the table's origin.
  void needChangeLayout() override;

  Screen& screen;
  MenuResources::Resource instance;
  std::vector<std::shared_ptr<TableRow>> rows;
};

}  // namespace menu
