/*
 * Keeps a tree of components in which an owner deletes what it owns, plus two-way links between
 * components that want to hear of each other's end. On removal the linked components are told
 * first, then the owner, which passes the news down its subtree before dropping the pointer.
 * Removal clears owner_, so a repeated one does nothing.
 */
#include "platform/core/Component.h"

#include <algorithm>

TComponent::TComponent(TComponent* owner)
{
    if (owner != nullptr)
        owner->InsertComponent(this);
}

TComponent::~TComponent()
{
    // Tell everyone who asked, then the owner and its other components.
    NotifyFreeNotifies();
    DestroyComponents();
    if (owner_ != nullptr)
        owner_->RemoveComponent(this);
}

void TComponent::NotifyRemoval()
{
    NotifyFreeNotifies();
    if (owner_ != nullptr)
        owner_->RemoveComponent(this);
}

void TComponent::NotifyFreeNotifies()
{
    // Walks a copy, because RemoveFreeNotification erases from freeNotifies_ during the loop.
    for (TComponent* other : std::vector<TComponent*>(freeNotifies_)) {
        other->RemoveFreeNotification(this);
        other->Notification(this, TOperation::opRemove);
    }
}

void TComponent::DestroyComponents()
{
    while (!components_.empty()) {
        TComponent* last = components_.back();
        // The component's destructor removes it from this list.
        delete last;
    }
}

void TComponent::FreeNotification(TComponent* other)
{
    if (other == nullptr || other == this)
        return;
    if (std::find(freeNotifies_.begin(), freeNotifies_.end(), other) == freeNotifies_.end()) {
        freeNotifies_.push_back(other);
        // Makes the link mutual; the recursion ends when the search above finds the existing
        // entry.
        other->FreeNotification(this);
    }
}

void TComponent::RemoveFreeNotification(TComponent* other)
{
    auto it = std::find(freeNotifies_.begin(), freeNotifies_.end(), other);
    if (it != freeNotifies_.end()) {
        freeNotifies_.erase(it);
        other->RemoveFreeNotification(this);
    }
}

void TComponent::EndLoading()
{
    loading_ = false;
    Loaded();
}

const TPropertyTable& TComponent::PublishedProperties() const
{
    static const TPropertyTable empty;
    return empty;
}

// The count is checked again because a handler may remove components: if three shrink to one at
// index 2, index 1 is skipped and 0 is still told.
void TComponent::Notification(TComponent* component, TOperation operation)
{
    if (operation == TOperation::opRemove && component != nullptr)
        RemoveFreeNotification(component);
    // An owner passes the news on to everything it owns.
    for (int i = ComponentCount() - 1; i >= 0; --i)
        if (i < ComponentCount())
            Components(i)->Notification(component, operation);
}

void TComponent::InsertComponent(TComponent* component)
{
    components_.push_back(component);
    component->owner_ = this;
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component)
{
    // Runs while the component is still listed, so it hears of its own removal too.
    Notification(component, TOperation::opRemove);
    components_.erase(std::remove(components_.begin(), components_.end(), component), components_.end());
    component->owner_ = nullptr;
}
