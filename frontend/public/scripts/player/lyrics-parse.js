// Time-tagged lyrics text to timed lines { time, text }.

// The first time tag of the shape [m:s.f] that has something after it on the
// line; whatever follows a carriage return does not count.
const TIMED_LINE = /\[(\d+):(\d+)\.(\d+)\]([^\r]+)/;

// Time-tagged text to timed lines { time, text }, in the order of the text.
// Fraction digits are read as a whole number of hundredths: [01:02.50] is 62.5 s.
export function parseSynced(lyrics) {
  if (typeof lyrics !== 'string' || lyrics === '') return [];
  const lines = [];
  for (const line of lyrics.split('\n')) {
    if (line.trim() === '') continue;
    const match = TIMED_LINE.exec(line);
    if (!match) continue;
    const [, minutes, seconds, fraction, rest] = match;
    lines.push({
      time: Number(minutes) * 60 + Number(seconds) + Number(fraction) / 100,
      text: rest.trim(),
    });
  }
  return lines;
}
