// A track's loudness measurement as the catalogue serves it (`gainDb`, `peak`)
// and what the levelling stage makes of it; nothing here touches the page.

function finite(value) {
  const number =
    typeof value === 'number'
      ? value
      : typeof value === 'string' && value.trim()
        ? Number(value)
        : NaN;
  return Number.isFinite(number) ? number : null;
}

// The measurement of a record (song record, reply track or snapshot), or null.
export function loudnessOf(record) {
  const gainDb = finite(record?.gainDb);
  if (gainDb === null) return null;
  const peak = finite(record?.peak);
  return { gainDb, peak: peak !== null && peak > 0 ? peak : null };
}

// The factor that brings a track to the common loudness: its gain as a factor,
// never so high that the peak would pass full scale. A track is raised only
// when its peak is known, since raising a track of unknown peak could clip it.
export function levelFactor(loudness) {
  if (!loudness) return 1;
  let factor = 10 ** (loudness.gainDb / 20);
  if (loudness.peak) factor = Math.min(factor, 1 / loudness.peak);
  else factor = Math.min(factor, 1);
  return Math.max(0, factor);
}

// How the stage sets the page for a track: `elementVolume` for the audio
// element, `gain` for the gain node when the element plays through one
// (`throughGain`), and `needsGain` when the track would be raised, which only a
// gain node can do (the element's volume stops at 1). Through a gain node the
// node carries the slider too, because some engines leave the element's volume
// out of what the node receives.
export function stageSettings({ factor, userVolume, throughGain }) {
  if (throughGain) return { elementVolume: 1, gain: userVolume * factor, needsGain: factor > 1 };
  return {
    elementVolume: Math.min(1, Math.max(0, userVolume * factor)),
    gain: null,
    needsGain: factor > 1,
  };
}
