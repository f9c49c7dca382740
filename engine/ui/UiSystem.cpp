/*
 * Routes touches, wheel, typing and the back button to interface components, and lists the
 * graphics to draw. Hit testing, drawing and the search for a cancel button share one walk over
 * the canvases, so what is drawn last is also what is hit first. Each finger has a Pointer entry
 * from press to release that remembers what it pressed or drags. AfterInput feeds those entries
 * and the focused field; LateFrame then moves the scroll views.
 */
#include "engine/ui/UiSystem.h"

#include <algorithm>

#include "engine/core/Input.h"
#include "engine/core/Runtime.h"
#include "engine/core/SceneObject.h"
#include "engine/ui/Button.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Text.h"

namespace engine {

namespace {

// Rectangles that do not overlap give size 0, not a negative one: x spans 0..100 and 150..200 give
// x1 - x0 = -50, clamped to 0.
Rect Intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width), y1 = std::min(a.y + a.height, b.y + b.height);
    return {x0, y0, std::max(0.0f, x1 - x0), std::max(0.0f, y1 - y0)};
}

// An object counts as under itself; a null object is under nothing.
bool IsUnder(const SceneObject* object, const SceneObject& ancestor) {
    for (const SceneObject* o = object; o; o = o->Parent())
        if (o == &ancestor) return true;
    return false;
}

// The nearest live component of type T at or above object.
template <class T>
T* NearestLive(SceneObject* object) {
    // A disabled component does not end the search: a live one further up is still found.
    // Interactable is not looked at here, so callers test it on the result.
    for (SceneObject* o = object; o; o = o->Parent())
        if (T* c = o->GetComponent<T>(); c && c->IsActiveAndEnabled()) return c;
    return nullptr;
}

// What was under touch `index` when the frame's input was read, while it is still
// shown: a press or a release goes to what the player saw, not to what a click or a
// reply handled earlier in the frame put there.
SceneObject* LiveHit(const Input& input, int index) {
    SceneObject* hit = input.InterfaceHit(index);
    return hit && hit->ActiveInHierarchy() ? hit : nullptr;
}

}  // namespace

// What one finger is doing between press and release. Components are held by handle because they
// can disappear while the finger is down.
struct UiSystem::Pointer {
    int FingerId = 0;
    ObjectHandle Pressed;        // object hit by the press
    Handle<Button> PressedButton;
    Handle<Slider> DraggedSlider;
    Handle<ScrollRect> Scroll;
    Vec2 PressPosition{};
    bool Scrolling = false;      // moved past the threshold: a drag, not a click
    bool Seen = false;           // present in this frame's touches
};

struct UiSystem::Impl {
    explicit Impl(Runtime& rt) : runtime(rt) {}

    Runtime& runtime;
    std::vector<Canvas*> canvases;      // registration order
    // Scratch list rebuilt by each Sorted() call, which returns a reference to it. A visitor must
    // therefore not start another walk while WalkAll is iterating.
    mutable std::vector<Canvas*> sorted;
    std::vector<ScrollRect*> scrolls;
    std::vector<ScrollRect*> scrollScratch;
    Handle<InputField> focus;
    std::vector<Pointer> pointers;

    // Canvases back to front: SortOrder, then registration order.
    const std::vector<Canvas*>& Sorted() const {
        // A stable insertion sort: there are a handful of canvases, and unlike
        // std::stable_sort it needs no buffer, so a hit test allocates nothing.
        sorted = canvases;
        for (size_t i = 1; i < sorted.size(); ++i) {
            Canvas* c = sorted[i];
            size_t j = i;
            // The strict comparison keeps equal canvases in registration order: orders 0, 5a, 5b,
            // 1 become 0, 1, 5a, 5b.
            for (; j > 0 && sorted[j - 1]->SortOrder > c->SortOrder; --j) sorted[j] = sorted[j - 1];
            sorted[j] = c;
        }
        return sorted;
    }

    // Depth first in drawing order; visit(object, rect, clip) for each live object.
    template <class Visit>
    void Walk(const SceneObject& object, const Rect& rect, const Rect& clip, Visit& visit) const {
        // An inactive object hides its whole subtree, as the walk stops here.
        if (!object.ActiveInHierarchy()) return;
        visit(object, rect, clip);
        Rect childClip = clip;
        // The mask clips only the children; the object itself was visited with the clip it
        // inherited. Nested masks narrow the clip further.
        if (auto* mask = object.GetComponent<RectMask>(); mask && mask->Enabled()) childClip = Intersect(clip, rect);
        for (const SceneObject* child : object.Children()) {
            // A nested canvas is drawn on its own, in its own sort order.
            if (child->GetComponent<Canvas>()) continue;
            Walk(*child, Canvas::ChildRect(*child, rect), childClip, visit);
        }
    }

    template <class Visit>
    void WalkAll(Visit& visit) const {
        for (const Canvas* canvas : Sorted()) {
            if (!canvas->IsActiveAndEnabled()) continue;
            Walk(canvas->Object(), Canvas::CanvasRect(), Canvas::CanvasRect(), visit);
        }
    }

    // The result points into the vector, so it is valid only until an entry is added or erased.
    Pointer* Find(int finger) {
        for (Pointer& p : pointers)
            if (p.FingerId == finger) return &p;
        return nullptr;
    }

    // Undoes the visible effects of a press without clicking. The entry itself stays, and the
    // caller overwrites or erases it.
    static void Release(Pointer& p) {
        if (Button* b = p.PressedButton.Get()) b->SetPressed(false);
        if (ScrollRect* s = p.Scroll.Get(); s && p.Scrolling) s->EndDrag();
    }
};

UiSystem::UiSystem(Runtime& runtime) : impl(std::make_unique<Impl>(runtime)) {
    // The callback captures this, so the destructor has to replace it with an empty one, or the
    // input would keep calling a destroyed system.
    runtime.GetInput().SetInterfaceHitTest([this](Vec2 p) { return HitTest(p); });
}

UiSystem::~UiSystem() { impl->runtime.GetInput().SetInterfaceHitTest({}); }

UiSystem* UiSystem::Of(const Runtime& runtime) { return runtime.GetSystem<UiSystem>(); }

// Each hit overwrites the one before, so the walk runs to its end and the last drawn object wins.
// The point must lie in both the object's rectangle and its clip, so parts cut off by a mask
// cannot be hit. Returns nullptr when nothing matches.
SceneObject* UiSystem::HitTest(Vec2 screen) const {
    const SceneObject* best = nullptr;
    auto visit = [&](const SceneObject& o, const Rect& rect, const Rect& clip) {
        if (!rect.Contains(screen) || !clip.Contains(screen)) return;
        for (const auto& c : o.Components()) {
            auto* g = dynamic_cast<const Graphic*>(c.get());
            // The last hit in drawing order is the topmost.
            if (g && g->Enabled() && g->RaycastTarget) {
                best = &o;
                return;
            }
        }
    };
    impl->WalkAll(visit);
    return const_cast<SceneObject*>(best);
}

InputField* UiSystem::FocusedField() const { return impl->focus.Get(); }

void UiSystem::SetFocus(InputField* field) {
    InputField* current = impl->focus.Get();
    if (current == field) return;
    // Switched before EndEdit and Focus run, so code they call already sees the new field through
    // FocusedField().
    impl->focus = Handle<InputField>(field);
    if (current) current->EndEdit();
    if (field) field->Focus();
}

// Adds one item per enabled graphic, back to front. Items hold plain pointers to the components,
// so the list must not outlive them.
void UiSystem::CollectDrawList(std::vector<UiDrawItem>& out) const {
    out.clear();
    auto visit = [&](const SceneObject& o, const Rect& rect, const Rect& clip) {
        const Button* button = o.GetComponent<Button>();
        for (const auto& c : o.Components()) {
            auto* g = dynamic_cast<const Graphic*>(c.get());
            if (!g || !g->Enabled()) continue;
            UiDrawItem item;
            item.Graphic = g;
            // Null unless the graphic is of that type, which tells the drawing side what it has.
            item.Image = dynamic_cast<const Image*>(g);
            item.Text = dynamic_cast<const Text*>(g);
            item.ScreenRect = rect;
            item.Clip = clip;
            item.Tint = g->Color;
            // The button is looked up on the same object only, so its tint does not reach graphics
            // on child objects.
            if (button && button->Enabled()) item.Tint = item.Tint * button->CurrentTint();
            out.push_back(item);
        }
    };
    impl->WalkAll(visit);
}

void UiSystem::AddCanvas(Canvas& canvas) {
    // Adding the same canvas twice keeps one entry; a second would draw it twice.
    if (std::find(impl->canvases.begin(), impl->canvases.end(), &canvas) == impl->canvases.end()) impl->canvases.push_back(&canvas);
}
void UiSystem::RemoveCanvas(Canvas& canvas) { std::erase(impl->canvases, &canvas); }
void UiSystem::AddScrollRect(ScrollRect& scroll) {
    if (std::find(impl->scrolls.begin(), impl->scrolls.end(), &scroll) == impl->scrolls.end()) impl->scrolls.push_back(&scroll);
}
void UiSystem::RemoveScrollRect(ScrollRect& scroll) { std::erase(impl->scrolls, &scroll); }

// Runs one frame of input in a fixed order: touches, fingers that vanished, wheel, focused field,
// back button. Pressing records the targets, moving feeds a slider or scroll view, and releasing
// may click.
void UiSystem::AfterInput() {
    Runtime& rt = impl->runtime;
    const Input& input = rt.GetInput();
    for (Pointer& p : impl->pointers) p.Seen = false;

    for (int i = 0; i < input.TouchCount(); ++i) {
        const Touch& t = input.GetTouch(i);
        Pointer* p = impl->Find(t.FingerId);
        switch (t.Phase) {
            case TouchPhase::Began: {
                // A finger id that begins again without having ended releases its old press first,
                // so no button stays pressed.
                if (p) Impl::Release(*p);
                else p = &impl->pointers.emplace_back();
                *p = Pointer{};
                p->FingerId = t.FingerId;
                p->PressPosition = t.Position;
                p->Seen = true;
                SceneObject* hit = LiveHit(input, i);
                p->Pressed = hit ? hit->GetHandle() : ObjectHandle();
                // Done before the null check below, so a press on empty space ends the edit too. A
                // press on the field or one of its children does not.
                if (InputField* field = impl->focus.Get(); field && !IsUnder(hit, field->Object())) field->EndEdit();
                if (!hit) break;
                if (Button* b = NearestLive<Button>(hit); b && b->Interactable) {
                    b->SetPressed(true);
                    p->PressedButton = Handle<Button>(b);
                }
                // A slider takes the press ahead of a scroll view around it, so dragging the
                // slider does not scroll. One that is not interactable lets the scroll view have
                // it.
                if (Slider* s = NearestLive<Slider>(hit); s && s->Interactable) {
                    p->DraggedSlider = Handle<Slider>(s);
                    s->SetValueFromPointer(t.Position);
                } else if (ScrollRect* s = NearestLive<ScrollRect>(hit)) {
                    p->Scroll = Handle<ScrollRect>(s);
                }
                break;
            }
            case TouchPhase::Moved:
            case TouchPhase::Stationary: {
                if (!p) break;
                p->Seen = true;
                if (Slider* s = p->DraggedSlider.Get()) s->SetValueFromPointer(t.Position);
                if (ScrollRect* s = p->Scroll.Get()) {
                    if (!p->Scrolling && Vec2::Distance(t.Position, p->PressPosition) > DRAG_THRESHOLD) {
                        p->Scrolling = true;
                        // The drag starts from the press point, not the current one, so the
                        // movement made before the threshold is part of it.
                        s->BeginDrag(p->PressPosition);
                        // A drag is not a press on the button under it.
                        if (Button* b = p->PressedButton.Get()) b->SetPressed(false);
                        // Forgotten as well, so the release does not touch this button again.
                        p->PressedButton = {};
                    }
                    if (p->Scrolling) s->Drag(t.Position);
                }
                break;
            }
            case TouchPhase::Ended:
            case TouchPhase::Canceled: {
                if (!p) break;
                // Copied because the erase below removes the entry p points to, and the steps
                // after it still need the data.
                Pointer done = *p;
                std::erase_if(impl->pointers, [&](const Pointer& q) { return q.FingerId == t.FingerId; });
                // The final position is applied before Release ends the drag.
                if (ScrollRect* s = done.Scroll.Get(); s && done.Scrolling) s->Drag(t.Position);
                Impl::Release(done);
                if (t.Phase == TouchPhase::Ended && !done.Scrolling) {
                    SceneObject* hit = LiveHit(input, i);
                    // A click needs press and release on the same object. The null test matters:
                    // pressing and releasing over nothing would otherwise compare equal.
                    if (hit && hit == done.Pressed.Get()) rt.DispatchClick(*hit, t.Position, t.FingerId);
                }
                break;
            }
        }
    }
    // A finger that vanished without an end (device reset) releases without a click.
    for (Pointer& p : impl->pointers)
        if (!p.Seen) Impl::Release(p);
    // Entries not marked in the touch loop have no touch this frame.
    std::erase_if(impl->pointers, [](const Pointer& p) { return !p.Seen; });

    if (input.WheelDelta() != 0.0f)
        if (ScrollRect* s = NearestLive<ScrollRect>(input.MouseInterfaceHit())) s->Scroll(input.WheelDelta());

    if (InputField* field = impl->focus.Get()) {
        // A field that is no longer live gets no more input and loses the focus.
        if (field->IsActiveAndEnabled()) field->ProcessInput(input);
        else impl->focus = {};
    }

    if (input.BackPressed()) {
        if (Button* cancel = TopmostCancel()) {
            // Marked only when a cancel button exists; otherwise the back press stays unhandled.
            // Marking comes before the click, so its listeners already see it handled.
            rt.GetInput().MarkBackHandled();
            cancel->Click();
        }
    }
}

Button* UiSystem::TopmostCancel() const {
    Button* top = nullptr;
    auto visit = [&](const SceneObject& o, const Rect&, const Rect&) {
        // The last in drawing order is the topmost.
        if (Button* b = o.GetComponent<Button>(); b && b->Cancel && b->Enabled() && b->Interactable) top = b;
    };
    impl->WalkAll(visit);
    return top;
}

void UiSystem::LateFrame() {
    float dt = impl->runtime.GetTime().UnscaledDeltaTime;
    // A change listener may open or close other scroll views.
    impl->scrollScratch = impl->scrolls;
    // Iterates over the copy but looks each pointer up in the current list before using it, since
    // a listener may have removed that scroll view during this loop.
    for (ScrollRect* s : impl->scrollScratch)
        if (std::find(impl->scrolls.begin(), impl->scrolls.end(), s) != impl->scrolls.end() && s->IsActiveAndEnabled())
            s->UpdateMotion(dt);
}

// Buttons and drags are released before the entries are dropped, so none stays pressed or dragging
// once its finger is forgotten.
void UiSystem::BeforeSceneUnload() {
    for (Pointer& p : impl->pointers) Impl::Release(p);
    impl->pointers.clear();
    impl->focus = {};
}

}  // namespace engine
