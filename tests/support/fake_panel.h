/*
 * Holds a panel's state in maps keyed by name, left public so a test can prepare input and inspect
 * what was written. Reads look a name up without adding it and fall back to a default, while
 * writes create the entry on first use.
 */
#pragma once
// A window without a screen: boxes, lists and check boxes by layout name. Panel::select guards bt
// for it as for the real window.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "device/panel.h"
#include "device/registers.h"

namespace tq::test {

class FakePanel : public Panel {
  public:
    struct List {
        std::vector<std::string> entries;
        int selection = -1;
    };

    FakePanel() {
        // Entries keep the order of their table, so a position in the list is also the index into
        // that table. Filling selects nothing: selection stays at -1.
        auto fill = [this](std::string_view name, const auto& entries) {
            auto& l = lists[std::string(name)];
            for (auto e : entries) l.entries.emplace_back(e);
        };
        fill("bt", kBaudCodeEntries);
        fill("usart_PS", kParityCodeEntries);
        fill("usart_stop", kStopBitCodeEntries);
        texts["Slaveaddr"] = "0";
    }

    std::string text(std::string_view box) const override {
        const auto it = texts.find(std::string(box));
        return it == texts.end() ? std::string() : it->second;
    }
    void setText(std::string_view box, std::string_view t) override {
        texts[std::string(box)] = std::string(t);
    }
    void setTextColor(std::string_view box, TextColor color) override {
        colors[std::string(box)] = color;
    }
    // An unknown list and a list with nothing selected both give -1; entryCount tells them apart
    // only if the list has entries.
    int selection(std::string_view list) const override {
        const auto it = lists.find(std::string(list));
        return it == lists.end() ? -1 : it->second.selection;
    }
    int entryCount(std::string_view list) const override {
        const auto it = lists.find(std::string(list));
        return it == lists.end() ? 0 : static_cast<int>(it->second.entries.size());
    }
    bool isChecked(std::string_view box) const override {
        const auto it = checks.find(std::string(box));
        return it != checks.end() && it->second;
    }
    void message(std::string_view t) override { messages.emplace_back(t); }

    // The colour last set, or "never set".
    std::optional<TextColor> color(std::string_view box) const {
        // Unlike text(), which gives an empty string for a missing box, this keeps "never set"
        // distinct from every real colour.
        const auto it = colors.find(std::string(box));
        if (it == colors.end()) return std::nullopt;
        return it->second;
    }

    std::map<std::string, std::string> texts;
    std::map<std::string, TextColor> colors;
    std::map<std::string, List> lists;
    std::map<std::string, bool> checks;
    std::vector<std::string> messages;

  protected:
    // Stores pos without comparing it with the entries; a new name gets a list with no entries but
    // this selection.
    void selectEntry(std::string_view list, int pos) override {
        lists[std::string(list)].selection = pos;
    }
};

}  // namespace tq::test
