// Lyrics text as players and lyric tools write it (LRC) to timed lines
// { time, text, words? }, or, for lyrics without any time tag, to plain lines.
//
// A time tag is [m:ss], [m:ss.f], [m:ss.ff] or [m:ss.fff]: the fraction is a
// decimal one, so [00:01.5], [00:01.50] and [00:01.500] are all 1.5 s. A line may
// start with several tags (a chorus sung more than once) and stands at each of
// them. Tags inside the text (<m:ss.ff> in enhanced LRC, or a bracketed tag
// after the first words) time the words that follow them.

const TIME_TAG = /\[(\d+):(\d+)(?:[.:](\d+))?\]/;
const TIME_TAGS_AT_START = /^(?:\s*\[(\d+):(\d+)(?:[.:](\d+))?\])+/;
const TAG_IN_TEXT = /\s*\[(\d+):(\d+)(?:[.:](\d+))?\]|<(\d+):(\d+)(?:[.:](\d+))?>/g;
// A whole line that is one tag of the header ([ar:Artist], [offset:+250], [#:comment]).
const HEADER_TAG = /^\[[A-Za-z#][\w#]*:[^\]]*\]$/;
const OFFSET_TAG = /^\[offset:\s*([+-]?\d+)\s*\]$/i;
// A last word without an end of its own lasts this long when no line follows.
const LAST_WORD_SECONDS = 1;

function secondsOf(minutes, seconds, fraction) {
  return Number(minutes) * 60 + Number(seconds) + (fraction ? Number(`0.${fraction}`) : 0);
}

function textLines(lyrics) {
  if (typeof lyrics !== 'string' || lyrics === '') return [];
  return lyrics
    .replace(/^\uFEFF/, '')
    .split('\n')
    .map((line) => line.replace(/\r+$/, ''));
}

// The header's offset in seconds: a positive offset makes every line come
// sooner, so it is taken off the tags' times.
function offsetSeconds(lines) {
  for (const line of lines) {
    const match = OFFSET_TAG.exec(line.trim());
    if (match) return Number(match[1]) / 1000;
  }
  return 0;
}

// The words of a line's text with the times their tags give, and the text
// without the tags; `timed` tells whether any tag was there. Words before the
// first tag start with the line.
function wordsOf(rest, lineTime, shift) {
  const words = [];
  let text = '';
  let start = lineTime;
  let end = null;
  let last = 0;
  let timed = false;
  const addWord = (piece) => {
    text += piece;
    if (piece.trim() === '') {
      if (words.length > 0) words.at(-1).text += piece;
      return;
    }
    words.push({ time: start, end: null, text: piece });
  };
  for (const match of rest.matchAll(TAG_IN_TEXT)) {
    timed = true;
    addWord(rest.slice(last, match.index));
    if (match[0].startsWith('<')) {
      start = Math.max(start, secondsOf(match[4], match[5], match[6]) - shift, 0);
    } else {
      // A bracketed tag after words: the white space before it stays a word break.
      if (/^\s/.test(match[0])) addWord(' ');
      start = Math.max(start, secondsOf(match[1], match[2], match[3]) - shift, 0);
    }
    end = start;
    last = match.index + match[0].length;
  }
  const tail = rest.slice(last);
  addWord(tail);
  if (tail.trim() !== '') end = null;
  for (let i = 0; i < words.length; i += 1) words[i].end = words[i + 1]?.time ?? end;
  if (words.length > 0) {
    words[0].text = words[0].text.trimStart();
    words.at(-1).text = words.at(-1).text.trimEnd();
  }
  return { text: text.trim(), words, timed: timed && words.length > 0 };
}

// Timed lines { time, text } sorted by time (lines at the same time keep their
// order); `words` (each { time, end, text }) where the line's words are timed.
// Lines before the first one with words are dropped: nothing is sung there.
export function parseSynced(lyrics) {
  const lines = textLines(lyrics);
  const shift = offsetSeconds(lines);
  const entries = [];
  for (const line of lines) {
    const first = TIME_TAG.exec(line);
    if (!first) continue;
    const fromFirst = line.slice(first.index);
    const run = TIME_TAGS_AT_START.exec(fromFirst)[0];
    const times = [...run.matchAll(new RegExp(TIME_TAG, 'g'))].map((tag) =>
      Math.max(0, secondsOf(tag[1], tag[2], tag[3]) - shift),
    );
    const { text, words, timed } = wordsOf(fromFirst.slice(run.length), times[0], shift);
    for (const time of times) {
      const entry = { time, text };
      // A line sung again keeps its words' pace from where it starts.
      const lag = time - times[0];
      if (timed) {
        entry.words = words.map((word) => ({
          time: word.time + lag,
          end: word.end === null ? null : word.end + lag,
          text: word.text,
        }));
      }
      entries.push(entry);
    }
  }
  entries.sort((a, b) => a.time - b.time);
  entries.forEach((entry, i) => {
    const last = entry.words?.at(-1);
    if (!last || last.end !== null) return;
    const next = entries[i + 1]?.time;
    last.end = next > last.time ? next : last.time + LAST_WORD_SECONDS;
  });
  const firstWithWords = entries.findIndex((entry) => entry.text !== '');
  return firstWithWords < 0 ? [] : entries.slice(firstWithWords);
}

// Lyrics without a single time tag, line for line without the header's tags;
// the blank lines between verses stay, those around the text do not. Lyrics
// with time tags give none: their untimed lines are not sung.
export function plainLyricsLines(lyrics) {
  const lines = textLines(lyrics);
  if (lines.some((line) => TIME_TAG.test(line))) return [];
  const kept = lines.filter((line) => !HEADER_TAG.test(line.trim())).map((line) => line.trimEnd());
  while (kept.length > 0 && kept[0].trim() === '') kept.shift();
  while (kept.length > 0 && kept.at(-1).trim() === '') kept.pop();
  return kept;
}
