/*
 * Shows a list of menu items as a popup and runs the chosen one. Each call of Popup builds a fresh
 * QMenu from the items, so changes to captions or enabled states appear the next time it opens.
 * The call blocks until the menu closes, then passes the choice to the item's Click.
 */
#include "platform/controls/Menus.h"

#include <QAction>
#include <QCursor>
#include <QKeySequence>
#include <QMenu>

#include <algorithm>
#include <memory>

TMenuItem::TMenuItem(TComponent* AOwner)
    : TComponent(AOwner)
{
}

void TMenuItem::Click()
{
    if (enabled_ && OnClick)
        CallGuarded([this] { OnClick(this); });
}

TPopupMenu::TPopupMenu(TComponent* AOwner)
    : TPopupMenuBase(AOwner)
{
}

TPopupMenu::~TPopupMenu()
{
    NotifyRemoval();
}

void TPopupMenu::Popup(int X, int Y)
{
    QMenu menu;
    for (TMenuItem* item : items_) {
        if (item->IsSeparator()) {
            menu.addSeparator();
            continue;
        }
        QAction* action = menu.addAction(QString::fromStdString(item->Caption()));
        action->setEnabled(item->Enabled());
        if (!item->ShortCutText().empty())
            action->setShortcut(QKeySequence(QString::fromStdString(item->ShortCutText())));
        // The action carries the item's address, which leads from the chosen action back to its
        // item.
        action->setData(QVariant::fromValue(static_cast<void*>(item)));
    }
    shown_ = &menu;
    QAction* chosen = menu.exec(QPoint(X, Y));
    // Cleared before the click runs, so its handler does not find a closed menu in Shown.
    shown_ = nullptr;
    if (chosen == nullptr)
        return;
    // The item may have gone while the menu was open: look it up again.
    auto* item = static_cast<TMenuItem*>(chosen->data().value<void*>());
    if (std::find(items_.begin(), items_.end(), item) != items_.end())
        item->Click();
}

void TPopupMenu::Notification(TComponent* AComponent, TOperation Operation)
{
    TPopupMenuBase::Notification(AComponent, Operation);
    if (Operation == TOperation::opRemove)
        items_.erase(std::remove(items_.begin(), items_.end(), AComponent), items_.end());
}
