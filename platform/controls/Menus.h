// Popup menus and their items.
#pragma once

#include "platform/controls/Controls.h"

#include <string>
#include <vector>

class QMenu;

class TMenuItem : public TComponent
{
public:
    explicit TMenuItem(TComponent* AOwner);
    const char* ClassName() const override { return "TMenuItem"; }

    const std::string& Caption() const { return caption_; }
    void SetCaption(const std::string& value) { caption_ = value; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    int Tag() const { return tag_; }
    void SetTag(int value) { tag_ = value; }
    bool IsSeparator() const { return caption_ == "-"; }
    // The shortcut shown beside the caption ("Ctrl+O"); the window handles the keys.
    const std::string& ShortCutText() const { return shortCutText_; }
    void SetShortCutText(const std::string& value) { shortCutText_ = value; }

    // Runs OnClick as a click of the item would (errors go to the error box).
    void Click();

    TNotifyEvent OnClick;

private:
    std::string caption_;
    std::string shortCutText_;
    bool enabled_ = true;
    int tag_ = 0;
};

class TPopupMenu : public TPopupMenuBase
{
public:
    explicit TPopupMenu(TComponent* AOwner);
    ~TPopupMenu() override;
    const char* ClassName() const override { return "TPopupMenu"; }

    // Items in menu order; the menu does not own them (their owner does).
    void Add(TMenuItem* item) { items_.push_back(item); }
    int Count() const { return static_cast<int>(items_.size()); }
    TMenuItem* Items(int index) const { return items_.at(static_cast<size_t>(index)); }

    void Popup(int X, int Y) override;
    // The menu while it is shown (tests pick items from it); null otherwise.
    QMenu* Shown() const { return shown_; }

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;

private:
    std::vector<TMenuItem*> items_;
    QMenu* shown_ = nullptr;
};
