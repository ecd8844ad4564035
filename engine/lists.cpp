// Cons lists, bidirectional nodes and lists, and the MultiQueue. Cells and
// nodes are engine objects (object_alloc); the structs below are their layout.
#include "engine/lists.hpp"

namespace bmx::engine {
namespace {

// Builds linked structures from engine objects: cons lists ended by a cell with a null head,
// doubly linked lists with a built-in cursor, and a queue that can step back over what it handed
// out. make allocates the records and as views a reference as one; the lists and the queue share
// the same nodes. List and queue operations first check the context, and on a null or closed one
// do nothing and return the empty result. That includes the free functions, and context_destroy
// leaves these objects alone, so lists must be freed while their context is still open.
struct Cell {
  Ref head;
  Ref tail;
};

struct Node {
  Ref value;
  Ref prev;
  Ref next;
};

struct BList {
  Ref first;
  Ref last;
  Ref cursor;
  std::uint16_t forward;  // 1 forward, 0 backward
};

struct Queue {
  Ref first;
  Ref last;
  Ref holder;  // a node whose value is the item node last handed out
};

// Reinterprets the address without any check, so callers rule out the immediates 0 and 1 first and
// must know which layout the object has.
template <class T>
T* as(Ref object) {
  return reinterpret_cast<T*>(object);
}

template <class T>
Ref make(Context* context, const T& init, const char* label) {
  const Ref object = object_alloc(context, sizeof(T), label);
  if (object != kNull) *as<T>(object) = init;
  return object;
}

// A reference that is no object counts as an end too, so a chain whose last tail is null stops
// like one with a real end cell.
bool is_end_cell(Ref cell) { return !is_object(cell) || as<Cell>(cell)->head == kNull; }

// A null element marks an end or an empty value and never reaches the callback; kTrue does.
void release(Context* context, FreeElementFn free_element, Ref element) {
  if (free_element != nullptr && element != kNull) free_element(context, element);
}

}  // namespace

// Leaves elements alone, for lists that do not own what they hold.
void free_nothing(Context* /*context*/, Ref /*element*/) {}

// ---- Cons lists

Ref list_new(Context* context) {
  if (!context_usable(context)) return kNull;
  return make(context, Cell{kNull, kNull}, "list");
}

Ref list_cons(Context* context, Ref head, Ref tail) {
  if (!context_usable(context)) return kNull;
  return make(context, Cell{head, tail}, "list");
}

// An unusable context reads as the end, so a loop that tests this stops.
bool list_is_end(Context* context, Ref cell) {
  if (!context_usable(context)) return true;
  return is_end_cell(cell);
}

Ref list_head(Context* context, Ref cell) {
  if (!context_usable(context) || is_end_cell(cell)) return kNull;
  return as<Cell>(cell)->head;
}

Ref list_tail(Context* context, Ref cell) {
  if (!context_usable(context) || !is_object(cell)) return kNull;
  // The end cell is its own tail, so stepping past the end stays there.
  return is_end_cell(cell) ? cell : as<Cell>(cell)->tail;
}

void list_free(Context* context, Ref list, bool deep, FreeElementFn free_element) {
  if (!context_usable(context) || !is_object(list)) return;
  // Shallow: only the first cell and its element go; the rest of the chain stays with the caller.
  if (!deep) {
    release(context, free_element, as<Cell>(list)->head);
    object_free(context, list);
    return;
  }
  // The chain is freed from the back (the end cell first, then each cell's
  // element and the cell, back to the first), as a recursion over the rest
  // would. Reversing the tails in place gives that order without a stack
  // frame per cell, so a name list of any length is freed safely.
  Ref reversed = kNull;
  Ref cell = list;
  while (is_object(cell)) {
    const bool end = is_end_cell(cell);
    // The tail is read before the next line overwrites it. An end cell's tail is not followed,
    // even when it is set.
    const Ref rest = end ? kNull : as<Cell>(cell)->tail;
    as<Cell>(cell)->tail = reversed;
    reversed = cell;
    if (end) break;
    cell = rest;
  }
  while (reversed != kNull) {
    const Ref before = as<Cell>(reversed)->tail;
    release(context, free_element, as<Cell>(reversed)->head);
    object_free(context, reversed);
    reversed = before;
  }
}

// ---- Bidirectional nodes

Ref node_create(Context* context, Ref value) {
  if (!context_usable(context)) return kNull;
  return make(context, Node{value, kNull, kNull}, "bidirectional node");
}

// The neighbours keep their links to the freed node; the caller must relink or drop them.
void node_free(Context* context, Ref node, FreeElementFn free_value) {
  if (!context_usable(context) || !is_object(node)) return;
  release(context, free_value, as<Node>(node)->value);
  object_free(context, node);
}

Ref node_value(Context* context, Ref node) {
  if (!context_usable(context) || !is_object(node)) return kNull;
  return as<Node>(node)->value;
}

Ref node_next(Context* context, Ref node) {
  if (!context_usable(context) || !is_object(node)) return kNull;
  return as<Node>(node)->next;
}

Ref node_prev(Context* context, Ref node) {
  if (!context_usable(context) || !is_object(node)) return kNull;
  return as<Node>(node)->prev;
}

void node_set_value(Context* context, Ref node, Ref value) {
  if (!context_usable(context) || !is_object(node)) return;
  as<Node>(node)->value = value;
}

// Sets both directions of one link only. Former neighbours of a and b are not updated, and a null
// b just makes a the last node.
void node_link_before(Context* context, Ref a, Ref b) {
  if (!context_usable(context) || !is_object(a)) return;
  as<Node>(a)->next = b;
  if (is_object(b)) as<Node>(b)->prev = a;
}

void node_link_after(Context* context, Ref a, Ref b) {
  if (!context_usable(context) || !is_object(a)) return;
  as<Node>(a)->prev = b;
  if (is_object(b)) as<Node>(b)->next = a;
}

// ---- Bidirectional lists

Ref blist_create(Context* context) {
  if (!context_usable(context)) return kNull;
  return make(context, BList{kNull, kNull, kNull, 1}, "bidirectional list");
}

Ref blist_push_front(Context* context, Ref list, Ref value) {
  if (!context_usable(context) || !is_object(list)) return kNull;
  BList* l = as<BList>(list);
  const Ref node = node_create(context, value);
  if (node == kNull) return kNull;
  const bool was_empty = l->first == kNull;
  node_link_before(context, node, l->first);
  l->first = node;
  if (l->last == kNull) l->last = node;
  // The cursor moves to the new node when the list was empty, or when a backward walk has just
  // passed the front, so that walk goes on to it. Pushing A then B leaves the cursor on A:
  // blist_next then gives A, null, B, A.
  if (was_empty || (l->cursor == kNull && l->forward == 0)) l->cursor = node;
  return node;
}

void blist_rewind_backward(Context* context, Ref list) {
  if (!context_usable(context) || !is_object(list)) return;
  BList* l = as<BList>(list);
  l->cursor = l->last;
  l->forward = 0;
}

Ref blist_next(Context* context, Ref list) {
  if (!context_usable(context) || !is_object(list)) return kNull;
  BList* l = as<BList>(list);
  // A null cursor means the walk is over: this call reports it with null and rewinds, so the
  // following call starts again in the same direction. A stored null value looks the same to the
  // caller.
  if (l->cursor == kNull) {
    l->cursor = l->forward != 0 ? l->first : l->last;
    return kNull;
  }
  const Node* n = as<Node>(l->cursor);
  l->cursor = l->forward != 0 ? n->next : n->prev;
  return n->value;
}

void blist_free(Context* context, Ref list, FreeElementFn free_value) {
  if (!context_usable(context) || !is_object(list)) return;
  Ref node = as<BList>(list)->first;
  while (node != kNull) {
    const Ref next = as<Node>(node)->next;
    node_free(context, node, free_value);
    node = next;
  }
  object_free(context, list);
}

// ---- MultiQueue

Ref queue_create(Context* context) {
  if (!context_usable(context)) return kNull;
  // The read position lives in a node of its own, outside the item chain; its null value means
  // before the first item.
  const Ref holder = node_create(context, kNull);
  if (holder == kNull) return kNull;
  const Ref queue = make(context, Queue{kNull, kNull, holder}, "MultiQueue");
  // Without its queue the holder would be unreachable, so it is freed here.
  if (queue == kNull) object_free(context, holder);
  return queue;
}

Ref queue_push(Context* context, Ref queue, Ref item) {
  if (!context_usable(context) || !is_object(queue)) return kNull;
  Queue* q = as<Queue>(queue);
  const Ref node = node_create(context, item);
  if (node == kNull) return kNull;
  node_link_after(context, node, q->last);
  if (q->first == kNull) q->first = node;
  q->last = node;
  // A pushed item counts as the last handed out, so queue_next returns null until queue_unread
  // steps back. After pushing A and B, one unread makes B the next item, two make A next.
  as<Node>(q->holder)->value = node;
  return node;
}

Ref queue_next(Context* context, Ref queue) {
  if (!context_usable(context) || !is_object(queue)) return kNull;
  Queue* q = as<Queue>(queue);
  const Ref position = as<Node>(q->holder)->value;
  const Ref next = position == kNull ? q->first : as<Node>(position)->next;
  // At the end the position stays on the last item, so one queue_unread makes that item available
  // again.
  if (next == kNull) return kNull;
  as<Node>(q->holder)->value = next;
  return as<Node>(next)->value;
}

void queue_unread(Context* context, Ref queue) {
  if (!context_usable(context) || !is_object(queue)) return;
  Node* holder = as<Node>(as<Queue>(queue)->holder);
  // Stepping back from the first item gives null, the position before the start; further calls
  // change nothing.
  if (holder->value != kNull) holder->value = as<Node>(holder->value)->prev;
}

void queue_free(Context* context, Ref queue, FreeElementFn free_item) {
  if (!context_usable(context) || !is_object(queue)) return;
  Queue* q = as<Queue>(queue);
  Ref node = q->first;
  while (node != kNull) {
    // The link is read before node_free releases the node that holds it.
    const Ref next = as<Node>(node)->next;
    node_free(context, node, free_item);
    node = next;
  }
  object_free(context, q->holder);  // its value is an item node, already freed
  object_free(context, queue);
}

}  // namespace bmx::engine
