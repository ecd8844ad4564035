// Engine containers holding references: cons lists (the script language's LIST
// values and registry name lists), bidirectional lists with a cursor, and the
// MultiQueue with a movable read position (the reader's push-back). All take
// the context first and honour its guard. Containers own their cells and
// nodes, never the elements: every freeing operation takes an element routine.
#pragma once
#include "engine/context.hpp"

namespace bmx::engine {

using FreeElementFn = void (*)(Context* context, Ref element);

// An element routine that does nothing (names owned by a name space, tokens).
void free_nothing(Context* context, Ref element);

// ---- Cons lists. A list is the address of its first cell; every list ends in
// an end cell whose head is 0 (the empty list is a lone end cell), so a list
// cannot hold 0. The tail of an end cell is the end cell itself.
[[nodiscard]] Ref list_new(Context* context);
[[nodiscard]] Ref list_cons(Context* context, Ref head, Ref tail);
[[nodiscard]] bool list_is_end(Context* context, Ref cell);  // true for 0 too (and on a bad context)
[[nodiscard]] Ref list_head(Context* context, Ref cell);
[[nodiscard]] Ref list_tail(Context* context, Ref cell);
// deep: frees the whole chain from the back (for each cell the rest first,
// then free_element on a non-zero head, then the cell); else the first cell and its head.
void list_free(Context* context, Ref list, bool deep, FreeElementFn free_element);

// ---- Bidirectional nodes.
[[nodiscard]] Ref node_create(Context* context, Ref value);
void node_free(Context* context, Ref node, FreeElementFn free_value);
[[nodiscard]] Ref node_value(Context* context, Ref node);
[[nodiscard]] Ref node_next(Context* context, Ref node);
[[nodiscard]] Ref node_prev(Context* context, Ref node);
void node_set_value(Context* context, Ref node, Ref value);
// a.next = b, and b.prev = a when b is not null.
void node_link_before(Context* context, Ref a, Ref b);
// a.prev = b, and b.next = a when b is not null.
void node_link_after(Context* context, Ref a, Ref b);

// ---- Bidirectional lists with a cursor and a direction (forward at creation).
[[nodiscard]] Ref blist_create(Context* context);
// The new node becomes the first. Returns the node, 0 on failure.
Ref blist_push_front(Context* context, Ref list, Ref value);
void blist_rewind_backward(Context* context, Ref list);
// The cursor's value, moving the cursor on; at a null cursor 0, re-armed at
// the first (forward) or last (backward) node.
[[nodiscard]] Ref blist_next(Context* context, Ref list);
void blist_free(Context* context, Ref list, FreeElementFn free_value);

// ---- MultiQueue: nothing is removed before queue_free.
[[nodiscard]] Ref queue_create(Context* context);
// Appends the item and sets the position to it. Returns the node, 0 on failure.
Ref queue_push(Context* context, Ref queue, Ref item);
// The item after the position (the first when the position is 0), moving there;
// 0, position unchanged, when there is none.
[[nodiscard]] Ref queue_next(Context* context, Ref queue);
// Moves the position one node back (to 0 from the first item).
void queue_unread(Context* context, Ref queue);
void queue_free(Context* context, Ref queue, FreeElementFn free_item);

}  // namespace bmx::engine
