// A long list of rows of one height that keeps only the rows near the screen in
// the document: the list is as tall as all its rows, and scrolling places the
// few that show (and a margin either side) at their positions. A library of
// thousands of artists or albums costs the page the same as a few dozen.

// Rows drawn beyond each edge of the visible part, so that a quick scroll does
// not show blank space before the next frame draws.
export const OVERSCAN_ROWS = 8;

// The rows [first, end) to draw when the list's top lies `offset` pixels above
// the scroller's visible top (negative while the list starts lower down).
export function visibleRange({ offset, viewport, rowHeight, count, overscan = OVERSCAN_ROWS }) {
  if (count <= 0 || rowHeight <= 0) return { first: 0, end: 0 };
  const top = Math.floor(Math.max(0, offset) / rowHeight) - overscan;
  const bottom = Math.ceil(Math.max(0, offset + viewport) / rowHeight) + overscan;
  const first = Math.min(Math.max(0, top), count);
  return { first, end: Math.min(count, Math.max(first, bottom)) };
}

// The nearest ancestor that scrolls vertically; the document's scroller when none.
function scrollerOf(element) {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === 'auto' || overflow === 'scroll') return node;
  }
  return document.scrollingElement ?? document.documentElement;
}

/**
 * A windowed list. `drawRow(index)` makes the element of one row; `onRangeDrawn`
 * hears the range after each draw (to fetch the next page near the end). Put
 * `element` into the page, then call `setCount`.
 * @param {{ className: string, rowHeight: number, drawRow: (index: number) => HTMLElement,
 *   onRangeDrawn?: (range: { first: number, end: number, count: number }) => void }} options
 */
export function windowedList({ className, rowHeight, drawRow, onRangeDrawn }) {
  const element = document.createElement('div');
  element.className = `windowed-list ${className}`;
  element.setAttribute('role', 'list');
  /** @type {Map<number, HTMLElement>} */
  const drawn = new Map();
  let count = 0;
  let scroller = null;
  let frame = 0;

  function draw() {
    frame = 0;
    if (!element.isConnected) return; // taken aside (the queue view): drawn again on return
    scroller ??= scrollerOf(element);
    const viewport = scroller.clientHeight;
    const offset = scroller.getBoundingClientRect().top - element.getBoundingClientRect().top;
    const range = visibleRange({ offset, viewport, rowHeight, count });
    for (const [index, row] of drawn) {
      if (index >= range.first && index < range.end) continue;
      row.remove();
      drawn.delete(index);
    }
    for (let index = range.first; index < range.end; index += 1) {
      if (drawn.has(index)) continue;
      const row = drawRow(index);
      row.style.top = `${index * rowHeight}px`;
      row.style.height = `${rowHeight}px`;
      row.setAttribute('role', 'listitem');
      drawn.set(index, row);
      element.append(row);
    }
    onRangeDrawn?.({ ...range, count });
  }

  function schedule() {
    if (!frame) frame = requestAnimationFrame(draw);
  }

  const listenTo = () => {
    scroller?.removeEventListener('scroll', schedule);
    scroller = scrollerOf(element);
    scroller.addEventListener('scroll', schedule, { passive: true });
  };
  window.addEventListener('resize', schedule);

  return {
    element,
    // The number of rows changed (a page arrived); rows already drawn stay.
    setCount(next) {
      count = Math.max(0, next);
      element.style.height = `${count * rowHeight}px`;
      if (element.isConnected && !scroller) listenTo();
      draw();
    },
    // Draws every row again (the data behind drawn rows changed).
    redraw() {
      for (const row of drawn.values()) row.remove();
      drawn.clear();
      draw();
    },
    drawnCount: () => drawn.size,
    dispose() {
      if (frame) cancelAnimationFrame(frame);
      scroller?.removeEventListener('scroll', schedule);
      window.removeEventListener('resize', schedule);
    },
  };
}
