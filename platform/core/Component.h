// Components: ownership, names, removal notification and the loading state,
// in the manner of the platform's TComponent. An owner destroys the
// components it owns, last to first; every component it owns is told when
// one of them goes away.
#pragma once

#include "platform/core/Properties.h"

#include <string>
#include <vector>

enum class TOperation { opInsert, opRemove };

class TPersistent
{
public:
    virtual ~TPersistent() = default;
    virtual const char* ClassName() const { return "TPersistent"; }
};

class TComponent : public TPersistent
{
public:
    explicit TComponent(TComponent* owner);
    ~TComponent() override;
    TComponent(const TComponent&) = delete;
    TComponent& operator=(const TComponent&) = delete;

    const char* ClassName() const override { return "TComponent"; }

    TComponent* Owner() const { return owner_; }
    const std::string& Name() const { return name_; }
    void SetName(const std::string& name) { name_ = name; }

    int ComponentCount() const { return static_cast<int>(components_.size()); }
    TComponent* Components(int index) const { return components_.at(static_cast<size_t>(index)); }
    // Destroys every owned component, last to first.
    void DestroyComponents();

    // `other` is told (Notification with opRemove) when this component goes away,
    // also when it is not this component's owner.
    void FreeNotification(TComponent* other);
    void RemoveFreeNotification(TComponent* other);

    // Designing is never set in this program; components honour it all the same.
    bool Designing() const { return false; }

    // Loading state of component streaming.
    bool Loading() const { return loading_; }
    void BeginLoading() { loading_ = true; }
    void EndLoading();

    // The published properties, in the order in which they are published.
    virtual const TPropertyTable& PublishedProperties() const;

protected:
    // Called on an owner and all of its components when a component is
    // inserted or removed; overriders call the inherited handling first.
    virtual void Notification(TComponent* component, TOperation operation);
    virtual void Loaded() { }
    // Tells those who asked and the owner that this component goes away.
    // Destructors of derived classes call it first, so that whoever is told
    // still finds the whole object; later calls do nothing.
    void NotifyRemoval();

private:
    void NotifyFreeNotifies();
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);

    TComponent* owner_ = nullptr;
    std::string name_;
    std::vector<TComponent*> components_;
    std::vector<TComponent*> freeNotifies_;
    bool loading_ = false;
};
