// mspace allocator in the boundary-tag design: in-use and free chunks carry
// their size in a head word, free chunks are kept in 32 exact-size small
// bins and 32 size tries ("tree bins"), neighbours are coalesced at free.
// All platform memory comes from ozm_pl_alloc and goes back through
// ozm_pl_free. No locking here: see ozm_dlmalloc.h.
#include "ozm_dlmalloc.h"

#include <cstdint>
#include <cstring>

#include "pl_MemoryStd.h"

namespace {

using word = size_t;

constexpr word kWordSize = sizeof(word);
constexpr unsigned kWordBits = sizeof(word) * 8;
constexpr word kAlignment = 2 * kWordSize;
constexpr word kAlignMask = kAlignment - 1;

constexpr word kPinuse = 1;  // previous chunk is in use
constexpr word kCinuse = 2;  // this chunk is in use
constexpr word kInuseBits = kPinuse | kCinuse;
constexpr word kFencepostHead = kInuseBits | kWordSize;

constexpr word kDirectBit = 1;  // prev_foot flag of a direct block; segment flag "from the platform"
constexpr word kExternBit = 8;  // segment supplied by the caller, never freed

constexpr unsigned kSmallBins = 32;
constexpr unsigned kTreeBins = 32;
constexpr unsigned kSmallShift = 3;
constexpr unsigned kTreeShift = 8;
constexpr word kMinLargeSize = word(1) << kTreeShift;
constexpr word kMaxSmallSize = kMinLargeSize - 1;

constexpr word kMaxWord = ~word(0);
constexpr uint32_t kMagic = 0x5a6f6d44u;

struct Chunk {
  word prevFoot;
  word head;
  Chunk* fd;  // free chunks only
  Chunk* bk;
};

// The children come right after the head: a search reads only these three
// words of each node it passes, and kept together they mostly share one
// cache line. A free chunk is only ever read through the struct of its own
// bin kind, so the order of its words is ours to choose.
struct TreeChunk {
  word prevFoot;
  word head;
  TreeChunk* child[2];
  TreeChunk* fd;
  TreeChunk* bk;
  // Tree nodes: parent node, or the bin slot for a root. Chunks chained
  // behind a node of the same size: null.
  TreeChunk* parent;
  uint32_t index;
};

struct Segment {
  char* base;
  word size;
  Segment* next;
  word flags;
};

// The mspace's own state; it lives inside the first chunk of the first
// segment. With 4-byte words it pads to 464 bytes, which with the 40-byte
// segment foot gives the 504-byte minimum a caller-supplied base must exceed.
struct State {
  uint32_t smallMap;
  uint32_t treeMap;
  word dvSize;
  word topSize;
  char* leastAddr;
  Chunk* dv;
  Chunk* top;
  word trimCheck;
  word magic;
  // Bin i's head is the fake chunk at &smallBins[2 * i]: only its fd and
  // bk words (the next two slots) are ever touched.
  Chunk* smallBins[(kSmallBins + 1) * 2];
  TreeChunk* treeBins[kTreeBins];
  word footprint;
  word maxFootprint;
  uint32_t flags;
  Segment seg;  // the newest segment; older records chain from it
};

constexpr uint32_t kUseDirectBlocks = 1;
constexpr uint32_t kNonContiguous = 4;

struct Params {
  word pageSize = 0;
  word granularity = 0;
  word directThreshold = 0;
  word trimThreshold = 0;
  uint32_t defaultFlags = 0;
};
Params g_params;

void ensureParams() {
  if (g_params.pageSize == 0) {
    g_params.granularity = 65536;
    g_params.directThreshold = 262144;
    g_params.trimThreshold = 2097152;
    g_params.defaultFlags = kUseDirectBlocks | kNonContiguous;
    g_params.pageSize = 4096;  // last: marks the record as set
  }
}

// ---- chunk arithmetic -------------------------------------------------------

constexpr word kChunkOverhead = kWordSize;  // no footers
constexpr word kDirectOverhead = 2 * kWordSize;
constexpr word kDirectFootPad = 4 * kWordSize;
constexpr word kMinChunkSize = (sizeof(Chunk) + kAlignMask) & ~kAlignMask;
constexpr word kMaxRequest = (word(0) - kMinChunkSize) << 2;
constexpr word kMinRequest = kMinChunkSize - kChunkOverhead - 1;
constexpr word kMaxSmallRequest = kMaxSmallSize - kAlignMask - kChunkOverhead;

constexpr word padRequest(word req) { return (req + kChunkOverhead + kAlignMask) & ~kAlignMask; }
constexpr word requestToSize(word req) { return req < kMinRequest ? kMinChunkSize : padRequest(req); }

constexpr word kStateSize = padRequest(sizeof(State));
constexpr word kSegmentRecordSize = padRequest(sizeof(Segment));

inline void* chunkToMem(const void* p) { return (char*)p + 2 * kWordSize; }
inline Chunk* memToChunk(const void* m) { return (Chunk*)((char*)m - 2 * kWordSize); }
constexpr word alignOffsetOfAddress(word address) {
  word v = address & kAlignMask;
  return v == 0 ? 0 : (kAlignment - v) & kAlignMask;
}
inline word alignOffset(const void* a) { return alignOffsetOfAddress((word)(uintptr_t)a); }
inline Chunk* alignAsChunk(char* a) { return (Chunk*)(a + alignOffset(chunkToMem(a))); }

// Room kept free at the end of the newest segment for the record and the
// fence posts written when a newer segment takes over.
// The memory of a chunk at address 0 lies two words in; computed on the
// number, since offsetting a null pointer is undefined.
const word kTopFootSize = alignOffsetOfAddress(2 * kWordSize) + kSegmentRecordSize + kMinChunkSize;

inline word chunkSize(const Chunk* p) { return p->head & ~kInuseBits; }
inline bool cinuse(const Chunk* p) { return (p->head & kCinuse) != 0; }
inline bool pinuse(const Chunk* p) { return (p->head & kPinuse) != 0; }
inline Chunk* plusOffset(const void* p, word s) { return (Chunk*)((char*)p + s); }
inline Chunk* minusOffset(const void* p, word s) { return (Chunk*)((char*)p - s); }
inline Chunk* nextChunk(const Chunk* p) { return plusOffset(p, chunkSize(p)); }
inline bool isDirect(const Chunk* p) { return !pinuse(p) && (p->prevFoot & kDirectBit) != 0; }
inline word overheadFor(const Chunk* p) { return isDirect(p) ? kDirectOverhead : kChunkOverhead; }

inline void setFreeWithPinuse(Chunk* p, word s, Chunk* n) {
  n->head &= ~kPinuse;
  p->head = s | kPinuse;
  plusOffset(p, s)->prevFoot = s;
}
inline void setSizeAndPinuseOfFree(Chunk* p, word s) {
  p->head = s | kPinuse;
  plusOffset(p, s)->prevFoot = s;
}
inline void setInuse(Chunk* p, word s) {
  p->head = (p->head & kPinuse) | s | kCinuse;
  plusOffset(p, s)->head |= kPinuse;
}
inline void setInuseAndPinuse(Chunk* p, word s) {
  p->head = s | kPinuse | kCinuse;
  plusOffset(p, s)->head |= kPinuse;
}
inline void setSizeAndPinuseOfInuse(Chunk* p, word s) { p->head = s | kPinuse | kCinuse; }

inline bool okAddress(const State* m, const void* a) { return (const char*)a >= m->leastAddr; }

inline bool isSmall(word s) { return (s >> kSmallShift) < kSmallBins; }
inline unsigned smallIndex(word s) { return unsigned(s >> kSmallShift); }
inline word smallIndexToSize(unsigned i) { return word(i) << kSmallShift; }
inline Chunk* smallBinAt(State* m, unsigned i) { return (Chunk*)(&m->smallBins[i << 1]); }
inline TreeChunk** treeBinAt(State* m, unsigned i) { return &m->treeBins[i]; }

inline uint32_t idxToBit(unsigned i) { return uint32_t(1) << i; }
inline uint32_t leftBits(uint32_t x) { return (x << 1) | (~(x << 1) + 1); }
inline uint32_t leastBit(uint32_t x) { return x & (~x + 1); }
inline unsigned bitToIndex(uint32_t x) { return unsigned(__builtin_ctz(x)); }

unsigned treeIndex(word s) {
  word x = s >> kTreeShift;
  if (x == 0) return 0;
  if (x > 0xFFFF) return kTreeBins - 1;
  unsigned k = 31u - unsigned(__builtin_clz(uint32_t(x)));
  return (k << 1) + unsigned((s >> (k + kTreeShift - 1)) & 1);
}
inline unsigned leftShiftForTreeIndex(unsigned i) {
  return i == kTreeBins - 1 ? 0 : (kWordBits - 1) - ((i >> 1) + kTreeShift - 2);
}
inline TreeChunk* leftmostChild(TreeChunk* t) { return t->child[0] != nullptr ? t->child[0] : t->child[1]; }

Segment* segmentHolding(State* m, char* a) {
  for (Segment* sp = &m->seg; sp != nullptr; sp = sp->next)
    if (a >= sp->base && a < sp->base + sp->size) return sp;
  return nullptr;
}
inline bool segmentHolds(const Segment* s, const void* a) {
  return (const char*)a >= s->base && (const char*)a < s->base + s->size;
}

inline bool okMspace(const State* m) { return m != nullptr && m->magic == kMagic; }

void* platformAlloc(word size) {
  void* p = ozm_pl_alloc(size);
  if (p == nullptr || p == (void*)~uintptr_t(0)) return nullptr;
  return p;
}

// ---- bins -------------------------------------------------------------------

void insertSmall(State* m, Chunk* p, word s) {
  unsigned i = smallIndex(s);
  Chunk* b = smallBinAt(m, i);
  Chunk* f = b;
  if ((m->smallMap & idxToBit(i)) == 0)
    m->smallMap |= idxToBit(i);
  else
    f = b->fd;
  b->fd = p;
  f->bk = p;
  p->fd = f;
  p->bk = b;
}

void unlinkSmall(State* m, Chunk* p, word s) {
  Chunk* f = p->fd;
  Chunk* b = p->bk;
  if (f == b) m->smallMap &= ~idxToBit(smallIndex(s));
  f->bk = b;
  b->fd = f;
}

void unlinkFirstSmall(State* m, Chunk* b, Chunk* p, unsigned i) {
  Chunk* f = p->fd;
  if (b == f) m->smallMap &= ~idxToBit(i);
  b->fd = f;
  f->bk = b;
}

// The trie walks stay out of line although the entry points below inline
// everything else: they wait on cache misses rather than on the call, and
// are called from many places.
[[gnu::noinline]] void insertLarge(State* m, TreeChunk* x, word s) {
  unsigned i = treeIndex(s);
  TreeChunk** h = treeBinAt(m, i);
  x->index = i;
  x->child[0] = x->child[1] = nullptr;
  if ((m->treeMap & idxToBit(i)) == 0) {
    m->treeMap |= idxToBit(i);
    *h = x;
    x->parent = (TreeChunk*)h;
    x->fd = x->bk = x;
    return;
  }
  TreeChunk* t = *h;
  word k = s << leftShiftForTreeIndex(i);
  for (;;) {
    if (chunkSize((Chunk*)t) != s) {
      TreeChunk** c = &t->child[(k >> (kWordBits - 1)) & 1];
      k <<= 1;
      if (*c != nullptr) {
        t = *c;
      } else {
        *c = x;
        x->parent = t;
        x->fd = x->bk = x;
        return;
      }
    } else {
      // Same size as a node: chain behind it, outside the trie.
      TreeChunk* f = t->fd;
      t->fd = f->bk = x;
      x->fd = f;
      x->bk = t;
      x->parent = nullptr;
      return;
    }
  }
}

[[gnu::noinline]] void unlinkLarge(State* m, TreeChunk* x) {
  TreeChunk* xp = x->parent;
  TreeChunk* r;
  if (x->bk != x) {
    TreeChunk* f = x->fd;
    r = x->bk;
    f->bk = r;
    r->fd = f;
  } else {
    TreeChunk** rp;
    if (((r = *(rp = &x->child[1])) != nullptr) || ((r = *(rp = &x->child[0])) != nullptr)) {
      TreeChunk** cp;
      while ((*(cp = &r->child[1]) != nullptr) || (*(cp = &r->child[0]) != nullptr)) r = *(rp = cp);
      *rp = nullptr;
    }
  }
  if (xp == nullptr) return;  // was chained behind a node: the trie is untouched
  TreeChunk** h = treeBinAt(m, x->index);
  if (x == *h) {
    if ((*h = r) == nullptr) m->treeMap &= ~idxToBit(x->index);
  } else if (xp->child[0] == x) {
    xp->child[0] = r;
  } else {
    xp->child[1] = r;
  }
  if (r != nullptr) {
    r->parent = xp;
    if (TreeChunk* c0 = x->child[0]) {
      r->child[0] = c0;
      c0->parent = r;
    }
    if (TreeChunk* c1 = x->child[1]) {
      r->child[1] = c1;
      c1->parent = r;
    }
  }
}

inline void insertChunk(State* m, Chunk* p, word s) {
  if (isSmall(s))
    insertSmall(m, p, s);
  else
    insertLarge(m, (TreeChunk*)p, s);
}
inline void unlinkChunk(State* m, Chunk* p, word s) {
  if (isSmall(s))
    unlinkSmall(m, p, s);
  else
    unlinkLarge(m, (TreeChunk*)p);
}

// Makes p the designated victim; the previous one goes back to a bin.
void replaceDv(State* m, Chunk* p, word s) {
  if (m->dvSize != 0) insertChunk(m, m->dv, m->dvSize);
  m->dvSize = s;
  m->dv = p;
}

// ---- segments and platform memory -------------------------------------------

void initTop(State* m, Chunk* p, word psize) {
  word offset = alignOffset(chunkToMem(p));
  p = plusOffset(p, offset);
  psize -= offset;
  m->top = p;
  m->topSize = psize;
  p->head = psize | kPinuse;
  plusOffset(p, psize)->head = kTopFootSize;
  m->trimCheck = g_params.trimThreshold;
}

void initBins(State* m) {
  for (unsigned i = 0; i < kSmallBins; ++i) {
    Chunk* b = smallBinAt(m, i);
    b->fd = b->bk = b;
  }
}

void noteFootprint(State* m, word added) {
  m->footprint += added;
  if (m->footprint > m->maxFootprint) m->maxFootprint = m->footprint;
}

State* initState(char* tbase, word tsize) {
  Chunk* msp = alignAsChunk(tbase);
  State* m = (State*)chunkToMem(msp);
  std::memset((void*)m, 0, sizeof(State));
  msp->head = kStateSize | kPinuse | kCinuse;
  m->seg.base = m->leastAddr = tbase;
  m->seg.size = m->footprint = m->maxFootprint = tsize;
  m->magic = kMagic;
  m->flags = g_params.defaultFlags | kNonContiguous;
  initBins(m);
  Chunk* mn = nextChunk(memToChunk(m));
  initTop(m, mn, word((tbase + tsize) - (char*)mn) - kTopFootSize);
  return m;
}

void* directAlloc(State* m, word nb) {
  word mmsize = (nb + 6 * kWordSize + kAlignMask + g_params.granularity) & ~(g_params.granularity - 1);
  if (mmsize <= nb) return nullptr;  // wrapped
  char* mm = (char*)platformAlloc(mmsize);
  if (mm == nullptr) return nullptr;
  word offset = alignOffset(chunkToMem(mm));
  word psize = mmsize - offset - kDirectFootPad;
  Chunk* p = (Chunk*)(mm + offset);
  p->prevFoot = offset | kDirectBit;
  p->head = psize | kCinuse;
  plusOffset(p, psize)->head = kFencepostHead;
  plusOffset(p, psize + kWordSize)->head = 0;
  if (mm < m->leastAddr) m->leastAddr = mm;
  noteFootprint(m, mmsize);
  return chunkToMem(p);
}

// A direct block is kept when it is not too much bigger than needed; the
// platform cannot resize it in place.
Chunk* directResize(State*, Chunk* oldp, word nb) {
  word oldsize = chunkSize(oldp);
  if (isSmall(nb)) return nullptr;
  if (oldsize >= nb + kWordSize && (oldsize - nb) <= (g_params.granularity << 1)) return oldp;
  return nullptr;
}

// A new, unrelated segment takes over as the top. The old top keeps a
// record of its segment and fence posts in its last bytes; the rest of it
// goes to the bins.
void addSegment(State* m, char* tbase, word tsize, word flags) {
  char* oldTop = (char*)m->top;
  Segment* oldsp = segmentHolding(m, oldTop);
  char* oldEnd = oldsp->base + oldsp->size;
  char* rawsp = oldEnd - (kSegmentRecordSize + 4 * kWordSize + kAlignMask);
  char* asp = rawsp + alignOffset(chunkToMem(rawsp));
  char* csp = (asp < oldTop + kMinChunkSize) ? oldTop : asp;
  Chunk* sp = (Chunk*)csp;
  Segment* ss = (Segment*)chunkToMem(sp);
  Chunk* p = plusOffset(sp, kSegmentRecordSize);

  initTop(m, (Chunk*)tbase, tsize - kTopFootSize);

  setSizeAndPinuseOfInuse(sp, kSegmentRecordSize);
  *ss = m->seg;
  m->seg.base = tbase;
  m->seg.size = tsize;
  m->seg.flags = flags;
  m->seg.next = ss;

  for (;;) {
    Chunk* nextp = plusOffset(p, kWordSize);
    p->head = kFencepostHead;
    if ((char*)(&nextp->head) < oldEnd)
      p = nextp;
    else
      break;
  }

  if (csp != oldTop) {
    Chunk* q = (Chunk*)oldTop;
    word psize = word(csp - oldTop);
    setFreeWithPinuse(q, psize, plusOffset(q, psize));
    insertChunk(m, q, psize);
  }
}

// Platform memory is the rare path: kept out of the inlined entry points.
[[gnu::noinline, gnu::cold]] void* sysAlloc(State* m, word nb) {
  if ((m->flags & kUseDirectBlocks) != 0 && nb >= g_params.directThreshold) {
    if (void* mem = directAlloc(m, nb)) return mem;
  }
  word rsize = (nb + kTopFootSize + 1 + g_params.granularity) & ~(g_params.granularity - 1);
  if (rsize <= nb) return nullptr;  // wrapped
  char* tbase = (char*)platformAlloc(rsize);
  if (tbase == nullptr) return nullptr;
  word tsize = rsize;
  noteFootprint(m, tsize);

  // Every platform block stays a segment of its own, even when it happens
  // to lie right after or before another one: ozm_pl_free can only give
  // back whole blocks as ozm_pl_alloc handed them out, so merged blocks
  // could never be returned.
  if (tbase < m->leastAddr) m->leastAddr = tbase;
  addSegment(m, tbase, tsize, kDirectBit);

  if (nb < m->topSize) {
    word rem = m->topSize -= nb;
    Chunk* p = m->top;
    Chunk* r = m->top = plusOffset(p, nb);
    r->head = rem | kPinuse;
    setSizeAndPinuseOfInuse(p, nb);
    return chunkToMem(p);
  }
  return nullptr;
}

// Gives back every older platform segment that has become one free chunk.
// The newest segment holds the top and is skipped; the oldest holds the
// state, whose in-use chunk keeps it.
word releaseUnusedSegments(State* m) {
  word released = 0;
  Segment* pred = &m->seg;
  Segment* sp = pred->next;
  while (sp != nullptr) {
    char* base = sp->base;
    word size = sp->size;
    Segment* next = sp->next;
    if ((sp->flags & kDirectBit) != 0 && (sp->flags & kExternBit) == 0) {
      Chunk* p = alignAsChunk(base);
      word psize = chunkSize(p);
      if (!cinuse(p) && (char*)p + psize >= base + size - kTopFootSize) {
        if (p == m->dv) {
          m->dv = nullptr;
          m->dvSize = 0;
        } else {
          unlinkLarge(m, (TreeChunk*)p);
        }
        ozm_pl_free(base);
        released += size;
        m->footprint -= size;
        sp = pred;
        sp->next = next;
      }
    }
    pred = sp;
    sp = next;
  }
  return released;
}

[[gnu::noinline, gnu::cold]] int sysTrim(State* m, word pad) {
  word released = 0;
  if (pad < kMaxRequest) {
    pad += kTopFootSize;
    if (m->topSize > pad) {
      // The top segment itself is never shrunk: the platform cannot give
      // back the tail of a block.
      released += releaseUnusedSegments(m);
      if (released == 0) m->trimCheck = kMaxWord;
    }
  }
  return released != 0 ? 1 : 0;
}

// ---- allocation ---------------------------------------------------------------

// Smallest tree chunk for a small request; its remainder becomes the
// designated victim. Out of line: small requests seldom get this far.
[[gnu::noinline]] void* treeAllocSmall(State* m, word nb) {
  unsigned i = bitToIndex(leastBit(m->treeMap));
  TreeChunk* t = *treeBinAt(m, i);
  TreeChunk* v = t;
  word rsize = chunkSize((Chunk*)t) - nb;
  while ((t = leftmostChild(t)) != nullptr) {
    word trem = chunkSize((Chunk*)t) - nb;
    if (trem < rsize) {
      rsize = trem;
      v = t;
    }
  }
  Chunk* r = plusOffset(v, nb);
  unlinkLarge(m, v);
  if (rsize < kMinChunkSize) {
    setInuseAndPinuse((Chunk*)v, rsize + nb);
  } else {
    setSizeAndPinuseOfInuse((Chunk*)v, nb);
    setSizeAndPinuseOfFree(r, rsize);
    replaceDv(m, r, rsize);
  }
  return chunkToMem(v);
}

// Smallest size a tree bin can hold (bins below the last one).
inline word treeBinMinSize(unsigned i) {
  return (word(1) << ((i >> 1) + kTreeShift)) | (word(i & 1) << ((i >> 1) + kTreeShift - 1));
}

// Best fit for a large request; null when the designated victim fits better
// or nothing fits. Among chunks of one size the node that stands for them
// in the trie is taken, so the choice depends only on the free chunks, not
// on how many nodes are looked at: a subtree whose sizes cannot beat the
// best fit found so far is not walked, since every node read is a likely
// cache miss.
void* treeAllocLarge(State* m, word nb) {
  TreeChunk* v = nullptr;
  word rsize = word(0) - nb;
  unsigned idx = treeIndex(nb);
  TreeChunk* t = *treeBinAt(m, idx);
  // While walking down to the smallest size below t: the bit t's children
  // differ in, and a lower bound of every size under t (the bits fixed by
  // the path, the rest zero).
  int bit = 0;
  word bound = 0;
  if (t != nullptr) {
    unsigned shift = leftShiftForTreeIndex(idx);
    word sizebits = nb << shift;
    int nodeBit = int(kWordBits - 1 - shift);
    TreeChunk* rst = nullptr;  // deepest right subtree not taken
    for (;;) {
      word trem = chunkSize((Chunk*)t) - nb;
      if (trem < rsize) {
        v = t;
        if ((rsize = trem) == 0) {
          t = nullptr;  // exact: nothing can fit better
          break;
        }
      }
      TreeChunk* rt = t->child[1];
      t = t->child[(sizebits >> (kWordBits - 1)) & 1];
      if (rt != nullptr && rt != t) {
        // Taken only where nb has a 0 bit: its sizes share nb's higher
        // bits and have this one set.
        rst = rt;
        bit = nodeBit - 1;
        bound = ((nb >> nodeBit) | 1) << nodeBit;
      }
      if (t == nullptr) {
        t = rst;
        break;
      }
      sizebits <<= 1;
      --nodeBit;
    }
  }
  if (t == nullptr && v == nullptr) {
    uint32_t leftbits = leftBits(idxToBit(idx)) & m->treeMap;
    if (leftbits != 0) {
      unsigned i = bitToIndex(leastBit(leftbits));
      t = *treeBinAt(m, i);
      bit = int(kWordBits - 1 - leftShiftForTreeIndex(i));
      bound = i == kTreeBins - 1 ? 0 : treeBinMinSize(i);
    }
  }
  while (t != nullptr) {
    if (v != nullptr && bound > nb && bound - nb >= rsize) break;
    word trem = chunkSize((Chunk*)t) - nb;
    if (trem < rsize) {
      rsize = trem;
      v = t;
    }
    if (t->child[0] != nullptr) {
      t = t->child[0];
    } else {
      t = t->child[1];
      if (bit >= 0) bound |= word(1) << bit;
    }
    --bit;
  }
  if (v == nullptr || rsize >= word(m->dvSize - nb)) return nullptr;
  Chunk* r = plusOffset(v, nb);
  unlinkLarge(m, v);
  if (rsize < kMinChunkSize) {
    setInuseAndPinuse((Chunk*)v, rsize + nb);
  } else {
    setSizeAndPinuseOfInuse((Chunk*)v, nb);
    setSizeAndPinuseOfFree(r, rsize);
    insertChunk(m, r, rsize);
  }
  return chunkToMem(v);
}

void* internalMalloc(State* ms, word bytes) {
  word nb;
  if (bytes <= kMaxSmallRequest) {
    nb = requestToSize(bytes);
    unsigned idx = smallIndex(nb);
    uint32_t smallbits = ms->smallMap >> idx;
    if ((smallbits & 0x3u) != 0) {
      // Exact fit, or the next bin up, taken whole.
      idx += ~smallbits & 1;
      Chunk* b = smallBinAt(ms, idx);
      Chunk* p = b->fd;
      unlinkFirstSmall(ms, b, p, idx);
      setInuseAndPinuse(p, smallIndexToSize(idx));
      return chunkToMem(p);
    }
    if (nb > ms->dvSize) {
      if (smallbits != 0) {
        uint32_t leftbits = (smallbits << idx) & leftBits(idxToBit(idx));
        unsigned i = bitToIndex(leastBit(leftbits));
        Chunk* b = smallBinAt(ms, i);
        Chunk* p = b->fd;
        unlinkFirstSmall(ms, b, p, i);
        word rsize = smallIndexToSize(i) - nb;
        if (kWordSize != 4 && rsize < kMinChunkSize) {
          setInuseAndPinuse(p, smallIndexToSize(i));
        } else {
          setSizeAndPinuseOfInuse(p, nb);
          Chunk* r = plusOffset(p, nb);
          setSizeAndPinuseOfFree(r, rsize);
          replaceDv(ms, r, rsize);
        }
        return chunkToMem(p);
      }
      if (ms->treeMap != 0) return treeAllocSmall(ms, nb);
    }
  } else if (bytes >= kMaxRequest) {
    return nullptr;  // never reaches the platform
  } else {
    nb = padRequest(bytes);
    if (ms->treeMap != 0) {
      if (void* mem = treeAllocLarge(ms, nb)) return mem;
    }
  }

  if (nb <= ms->dvSize) {
    word rsize = ms->dvSize - nb;
    Chunk* p = ms->dv;
    if (rsize >= kMinChunkSize) {
      Chunk* r = ms->dv = plusOffset(p, nb);
      ms->dvSize = rsize;
      setSizeAndPinuseOfFree(r, rsize);
      setSizeAndPinuseOfInuse(p, nb);
    } else {
      word dvs = ms->dvSize;
      ms->dvSize = 0;
      ms->dv = nullptr;
      setInuseAndPinuse(p, dvs);
    }
    return chunkToMem(p);
  }
  if (nb < ms->topSize) {
    word rsize = ms->topSize -= nb;
    Chunk* p = ms->top;
    Chunk* r = ms->top = plusOffset(p, nb);
    r->head = rsize | kPinuse;
    setSizeAndPinuseOfInuse(p, nb);
    return chunkToMem(p);
  }
  return sysAlloc(ms, nb);
}

// Checks that mem is an in-use chunk this mspace could have handed out.
bool validInuseChunk(State* fm, void* mem) {
  Chunk* p = memToChunk(mem);
  if (!okAddress(fm, p) || !cinuse(p)) return false;
  if (mem == (void*)fm) return false;  // the state's own chunk
  if (isDirect(p)) return true;
  word psize = chunkSize(p);
  Chunk* next = plusOffset(p, psize);
  if (!((char*)p < (char*)next) || !pinuse(next)) return false;
  if (!pinuse(p) && !okAddress(fm, minusOffset(p, p->prevFoot))) return false;
  return true;
}

void internalFree(State* fm, void* mem) {
  Chunk* p = memToChunk(mem);
  word psize = chunkSize(p);
  Chunk* next = plusOffset(p, psize);
  // Clear our own in-use bit first: when p merges backwards its head word
  // is left behind as stale memory, and a second free of the same pointer
  // must then see a free chunk.
  p->head &= ~kCinuse;
  if (!pinuse(p)) {
    word prevsize = p->prevFoot;
    if ((prevsize & kDirectBit) != 0) {
      prevsize &= ~kDirectBit;
      psize += prevsize + kDirectFootPad;
      ozm_pl_free((char*)p - prevsize);
      fm->footprint -= psize;
      return;
    }
    Chunk* prev = minusOffset(p, prevsize);
    psize += prevsize;
    p = prev;
    if (p != fm->dv) {
      unlinkChunk(fm, p, prevsize);
    } else if ((next->head & kInuseBits) == kInuseBits) {
      fm->dvSize = psize;
      setFreeWithPinuse(p, psize, next);
      return;
    }
  }
  if (!cinuse(next)) {
    if (next == fm->top) {
      word tsize = fm->topSize += psize;
      fm->top = p;
      p->head = tsize | kPinuse;
      if (p == fm->dv) {
        fm->dv = nullptr;
        fm->dvSize = 0;
      }
      if (tsize > fm->trimCheck) sysTrim(fm, 0);
      return;
    }
    if (next == fm->dv) {
      word dsize = fm->dvSize += psize;
      fm->dv = p;
      setSizeAndPinuseOfFree(p, dsize);
      return;
    }
    word nsize = chunkSize(next);
    psize += nsize;
    unlinkChunk(fm, next, nsize);
    setSizeAndPinuseOfFree(p, psize);
    if (p == fm->dv) {
      fm->dvSize = psize;
      return;
    }
  } else {
    setFreeWithPinuse(p, psize, next);
  }
  insertChunk(fm, p, psize);
}

void* internalRealloc(State* m, void* oldmem, word bytes) {
  if (bytes >= kMaxRequest) return nullptr;
  if (!validInuseChunk(m, oldmem)) return nullptr;
  Chunk* oldp = memToChunk(oldmem);
  word oldsize = chunkSize(oldp);
  Chunk* next = plusOffset(oldp, oldsize);
  Chunk* newp = nullptr;
  void* extra = nullptr;
  word nb = requestToSize(bytes);
  if (isDirect(oldp)) {
    newp = directResize(m, oldp, nb);
  } else if (oldsize >= nb) {
    word rsize = oldsize - nb;
    newp = oldp;
    if (rsize >= kMinChunkSize) {
      Chunk* remainder = plusOffset(newp, nb);
      setInuse(newp, nb);
      setInuse(remainder, rsize);
      extra = chunkToMem(remainder);
    }
  } else if (next == m->top && oldsize + m->topSize > nb) {
    word newsize = oldsize + m->topSize;
    word newtopsize = newsize - nb;
    Chunk* newtop = plusOffset(oldp, nb);
    setInuse(oldp, nb);
    newtop->head = newtopsize | kPinuse;
    m->top = newtop;
    m->topSize = newtopsize;
    newp = oldp;
  }
  void* result;
  if (newp != nullptr) {
    result = chunkToMem(newp);
  } else {
    result = internalMalloc(m, bytes);
    if (result == nullptr) return nullptr;
    word oc = oldsize - overheadFor(oldp);
    std::memcpy(result, oldmem, oc < bytes ? oc : bytes);
    extra = oldmem;
  }
  // One place frees what is left over, the split-off tail or the moved
  // block, so that the free path is inlined here once.
  if (extra != nullptr) internalFree(m, extra);
  return result;
}

void* internalMemalign(State* m, word alignment, word bytes) {
  if (alignment <= kAlignment) return internalMalloc(m, bytes);
  if (alignment < kMinChunkSize) alignment = kMinChunkSize;
  if ((alignment & (alignment - 1)) != 0) {
    word a = kAlignment << 1;
    while (a < alignment) a <<= 1;
    alignment = a;
  }
  if (bytes >= kMaxRequest - alignment) return nullptr;
  word nb = requestToSize(bytes);
  word req = nb + alignment + kMinChunkSize - kChunkOverhead;
  char* mem = (char*)internalMalloc(m, req);
  if (mem == nullptr) return nullptr;
  void* leader = nullptr;
  void* trailer = nullptr;
  Chunk* p = memToChunk(mem);
  if (((uintptr_t)mem % alignment) != 0) {
    char* br = (char*)memToChunk((void*)(((uintptr_t)(mem + alignment - 1)) & ~uintptr_t(alignment - 1)));
    char* pos = (word(br - (char*)p) >= kMinChunkSize) ? br : br + alignment;
    Chunk* newp = (Chunk*)pos;
    word leadsize = word(pos - (char*)p);
    word newsize = chunkSize(p) - leadsize;
    if (isDirect(p)) {
      newp->prevFoot = p->prevFoot + leadsize;
      newp->head = newsize | kCinuse;
    } else {
      setInuse(newp, newsize);
      setInuse(p, leadsize);
      leader = chunkToMem(p);
    }
    p = newp;
  }
  if (!isDirect(p)) {
    word size = chunkSize(p);
    if (size > nb + kMinChunkSize) {
      word remainderSize = size - nb;
      Chunk* remainder = plusOffset(p, nb);
      setInuse(p, nb);
      setInuse(remainder, remainderSize);
      trailer = chunkToMem(remainder);
    }
  }
  if (leader != nullptr) internalFree(m, leader);
  if (trailer != nullptr) internalFree(m, trailer);
  return chunkToMem(p);
}

// Carves count blocks (and, when chunks is null, the pointer array) out of
// one chunk. opts bit 0: all sizes equal sizes[0]; bit 1: zero the blocks.
void** independentAlloc(State* m, word count, const word* sizes, int opts, void** chunks) {
  void** marray;
  word arraySize;
  if (chunks != nullptr) {
    if (count == 0) return chunks;
    marray = chunks;
    arraySize = 0;
  } else {
    if (count == 0) return (void**)internalMalloc(m, 0);
    if (count > kMaxRequest / sizeof(void*)) return nullptr;
    marray = nullptr;
    arraySize = requestToSize(count * sizeof(void*));
  }
  word elementSize = 0;
  word contentsSize = 0;
  if ((opts & 1) != 0) {
    if (sizes[0] >= kMaxRequest) return nullptr;
    elementSize = requestToSize(sizes[0]);
    if (elementSize != 0 && count > kMaxRequest / elementSize) return nullptr;
    contentsSize = count * elementSize;
  } else {
    for (word i = 0; i != count; ++i) {
      if (sizes[i] >= kMaxRequest) return nullptr;
      contentsSize += requestToSize(sizes[i]);
      if (contentsSize >= kMaxRequest) return nullptr;
    }
  }
  word size = contentsSize + arraySize;
  if (size >= kMaxRequest) return nullptr;

  uint32_t wasEnabled = m->flags & kUseDirectBlocks;
  m->flags &= ~kUseDirectBlocks;
  void* mem = internalMalloc(m, size - kChunkOverhead);
  m->flags |= wasEnabled;
  if (mem == nullptr) return nullptr;

  Chunk* p = memToChunk(mem);
  word remainderSize = chunkSize(p);
  if ((opts & 2) != 0) std::memset(mem, 0, remainderSize - kWordSize - arraySize);
  if (marray == nullptr) {
    Chunk* arrayChunk = plusOffset(p, contentsSize);
    word arrayChunkSize = remainderSize - contentsSize;
    marray = (void**)chunkToMem(arrayChunk);
    setSizeAndPinuseOfInuse(arrayChunk, arrayChunkSize);
    remainderSize = contentsSize;
  }
  for (word i = 0;; ++i) {
    marray[i] = chunkToMem(p);
    if (i != count - 1) {
      word s = elementSize != 0 ? elementSize : requestToSize(sizes[i]);
      remainderSize -= s;
      setSizeAndPinuseOfInuse(p, s);
      p = plusOffset(p, s);
    } else {
      setSizeAndPinuseOfInuse(p, remainderSize);
      break;
    }
  }
  return marray;
}

}  // namespace

extern "C" {

dravo_ozm_mspace dravo_ozm_create_mspace(size_t capacity, int) {
  ensureParams();
  if (capacity >= word(0) - (kStateSize + kTopFootSize + g_params.pageSize)) return nullptr;
  word rs = capacity == 0 ? g_params.granularity : capacity + kTopFootSize + kStateSize;
  word tsize = (rs + g_params.granularity) & ~(g_params.granularity - 1);
  char* tbase = (char*)platformAlloc(tsize);
  if (tbase == nullptr) return nullptr;
  State* m = initState(tbase, tsize);
  m->seg.flags = kDirectBit;
  return m;
}

dravo_ozm_mspace dravo_ozm_create_mspace_with_base(void* base, size_t capacity, int) {
  ensureParams();
  if (base == nullptr || capacity <= kStateSize + kTopFootSize ||
      capacity >= word(0) - (kStateSize + kTopFootSize + g_params.pageSize))
    return nullptr;
  State* m = initState((char*)base, capacity);
  m->seg.flags = kExternBit;
  return m;
}

size_t dravo_ozm_destroy_mspace(dravo_ozm_mspace msp) {
  State* ms = (State*)msp;
  word freed = 0;
  if (!okMspace(ms)) return 0;
  // The oldest record lives in the state, inside the oldest segment, which
  // is freed last.
  Segment* sp = &ms->seg;
  while (sp != nullptr) {
    char* base = sp->base;
    word size = sp->size;
    word flags = sp->flags;
    sp = sp->next;
    if ((flags & kDirectBit) != 0 && (flags & kExternBit) == 0) {
      ozm_pl_free(base);
      freed += size;
    }
  }
  return freed;
}

// The entry points of every ordinary request inline their whole path, so
// that its steps share registers; what is marked noinline above stays a
// call.
[[gnu::flatten]] void* dravo_ozm_mspace_malloc(dravo_ozm_mspace msp, size_t bytes) {
  State* ms = (State*)msp;
  if (!okMspace(ms)) return nullptr;
  return internalMalloc(ms, bytes);
}

[[gnu::flatten]] int dravo_ozm_mspace_free(dravo_ozm_mspace msp, void* mem) {
  State* fm = (State*)msp;
  if (mem == nullptr || !okMspace(fm)) return 0;
  if (!validInuseChunk(fm, mem)) return 0;
  internalFree(fm, mem);
  return 1;
}

void* dravo_ozm_mspace_calloc(dravo_ozm_mspace msp, size_t count, size_t size) {
  State* ms = (State*)msp;
  if (!okMspace(ms)) return nullptr;
  word req = 0;
  if (count != 0) {
    req = count * size;
    if (((count | size) & ~word(0xffff)) != 0 && req / count != size) return nullptr;
  }
  void* mem = internalMalloc(ms, req);
  // Platform blocks are not known to be zeroed, so every block is cleared.
  if (mem != nullptr) std::memset(mem, 0, req);
  return mem;
}

[[gnu::flatten]] void* dravo_ozm_mspace_realloc(dravo_ozm_mspace msp, void* mem, size_t bytes) {
  State* ms = (State*)msp;
  if (!okMspace(ms)) return nullptr;
  if (mem == nullptr) return internalMalloc(ms, bytes);
  return internalRealloc(ms, mem, bytes);
}

void* dravo_ozm_mspace_memalign(dravo_ozm_mspace msp, size_t alignment, size_t bytes) {
  State* ms = (State*)msp;
  if (!okMspace(ms)) return nullptr;
  return internalMemalign(ms, alignment, bytes);
}

void** dravo_ozm_mspace_independent_calloc(dravo_ozm_mspace msp, size_t count, size_t size, void** chunks) {
  State* ms = (State*)msp;
  if (!okMspace(ms)) return nullptr;
  word sz = size;
  return independentAlloc(ms, count, &sz, 3, chunks);
}

void** dravo_ozm_mspace_independent_comalloc(dravo_ozm_mspace msp, size_t count, const size_t* sizes, void** chunks) {
  State* ms = (State*)msp;
  if (!okMspace(ms)) return nullptr;
  return independentAlloc(ms, count, sizes, 0, chunks);
}

int dravo_ozm_mspace_trim(dravo_ozm_mspace msp, size_t pad) {
  State* ms = (State*)msp;
  if (!okMspace(ms)) return 0;
  return sysTrim(ms, pad);
}

void dravo_ozm_mspace_malloc_stats(dravo_ozm_mspace msp) {
  // Walks the segments like the stats printers of this design do, but this
  // build has nowhere to print them.
  (void)dravo_ozm_mspace_mallinfo(msp);
}

size_t dravo_ozm_mspace_footprint(dravo_ozm_mspace msp) {
  State* ms = (State*)msp;
  return okMspace(ms) ? ms->footprint : 0;
}

size_t dravo_ozm_mspace_max_footprint(dravo_ozm_mspace msp) {
  State* ms = (State*)msp;
  return okMspace(ms) ? ms->maxFootprint : 0;
}

dravo_ozm_mallinfo dravo_ozm_mspace_mallinfo(dravo_ozm_mspace msp) {
  dravo_ozm_mallinfo nm{};
  State* m = (State*)msp;
  if (!okMspace(m) || m->top == nullptr) return nm;
  word nfree = 1;  // the top
  word mfree = m->topSize + kTopFootSize;
  word sum = mfree;
  for (Segment* s = &m->seg; s != nullptr; s = s->next) {
    Chunk* q = alignAsChunk(s->base);
    while (segmentHolds(s, q) && q != m->top && q->head != kFencepostHead) {
      word sz = chunkSize(q);
      sum += sz;
      if (!cinuse(q)) {
        mfree += sz;
        ++nfree;
      }
      q = nextChunk(q);
    }
  }
  nm.arena = sum;
  nm.ordblks = nfree;
  nm.hblkhd = m->footprint - sum;
  nm.usmblks = m->maxFootprint;
  nm.uordblks = m->footprint - mfree;
  nm.fordblks = mfree;
  nm.keepcost = m->topSize;
  return nm;
}

int dravo_ozm_mspace_mallopt(int param, int value) {
  ensureParams();
  word val = (word)(unsigned)value;
  switch (param) {
    case DRAVO_OZM_M_TRIM_THRESHOLD: g_params.trimThreshold = val; return 1;
    case DRAVO_OZM_M_GRANULARITY:
      if (val >= g_params.pageSize && (val & (val - 1)) == 0) {
        g_params.granularity = val;
        return 1;
      }
      return 0;
    case DRAVO_OZM_M_DIRECT_THRESHOLD: g_params.directThreshold = val; return 1;
    default: return 0;
  }
}

}  // extern "C"
