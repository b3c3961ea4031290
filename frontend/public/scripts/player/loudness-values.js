// A track's loudness measurement as the catalogue serves it (`gainDb`, `peak`)
// and the factor the levelling stage makes of it; nothing here touches the page.

function finite(value) {
  const number = typeof value === 'number' ? value : typeof value === 'string' && value.trim() ? Number(value) : NaN;
  return Number.isFinite(number) ? number : null;
}

// The measurement of a record (song record, reply track or snapshot), or null.
export function loudnessOf(record) {
  const gainDb = finite(record?.gainDb);
  if (gainDb === null) return null;
  const peak = finite(record?.peak);
  return { gainDb, peak: peak !== null && peak > 0 ? peak : null };
}

// The factor the stage applies for `loudness`: the track's gain as a factor,
// at most 1 (the element's volume goes no higher) and never so high that the
// peak would pass full scale.
export function levelFactor(loudness) {
  if (!loudness) return 1;
  let factor = 10 ** (loudness.gainDb / 20);
  if (loudness.peak) factor = Math.min(factor, 1 / loudness.peak);
  return Math.min(1, Math.max(0, factor));
}
