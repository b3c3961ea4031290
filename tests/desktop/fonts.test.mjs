// Titles in Japanese and Chinese, and emoji in names, show in the window as glyphs, not as boxes: the
// page's font stack falls back to the CJK and colour emoji fonts that set-up installs. Each sample is
// drawn with the page's own font in the window's web view and compared with a character no font has.
import assert from 'node:assert/strict';
import { test } from 'node:test';
import { pageWired, useWindowWithPage, useXvfb } from '../support/desktop.mjs';

const display = useXvfb();
const openWindowWithPage = useWindowWithPage(display);

const samples = [
  { text: '東京の夜', what: 'Japanese (kanji and kana)' },
  { text: 'さくら', what: 'Japanese (hiragana)' },
  { text: '北京欢迎你', what: 'simplified Chinese' },
  { text: '臺灣', what: 'traditional Chinese' },
  { text: '서울', what: 'Korean' },
];

test('CJK titles and emoji are drawn with real glyphs, emoji in colour', async () => {
  const { page } = await openWindowWithPage({ name: 'fonts' });
  await pageWired(page);
  const drawn = await page.evaluate(`(async () => {
    const font = getComputedStyle(document.body).fontFamily;
    await document.fonts.ready;
    // The pixels of text drawn in the body's font, and how many of them are coloured.
    const draw = (text, family = font) => {
      const canvas = document.createElement('canvas');
      canvas.width = 200;
      canvas.height = 48;
      const context = canvas.getContext('2d');
      context.font = '32px ' + family;
      context.textBaseline = 'top';
      context.fillStyle = '#000';
      context.fillText(text, 4, 4);
      const pixels = context.getImageData(0, 0, canvas.width, canvas.height).data;
      let coloured = 0;
      for (let i = 0; i < pixels.length; i += 4)
        if (pixels[i + 3] > 0 && (pixels[i] !== pixels[i + 1] || pixels[i + 1] !== pixels[i + 2])) coloured++;
      return { pixels: Array.from(pixels).join(','), coloured };
    };
    const missing = (length) => draw('\\u{10FFFD}'.repeat(length)).pixels; // no font has it: boxes
    return {
      font,
      // Not boxes, and the glyphs of the CJK font the fallback is meant to reach.
      samples: ${JSON.stringify(samples)}.map(({ text }) => ({
        notBoxes: draw(text).pixels !== missing([...text].length),
        noto: draw(text).pixels === draw(text, "'Noto Sans CJK JP'").pixels,
      })),
      emoji: { ...draw('🎵😀'), noto: draw('🎵😀').pixels === draw('🎵😀', "'Noto Color Emoji'").pixels },
    };
  })()`);
  samples.forEach(({ what }, i) =>
    assert.ok(drawn.samples[i], `${what} drawn with glyphs in ${drawn.font}`),
  );
  assert.ok(
    drawn.emoji.coloured > 50,
    `emoji drawn in colour (${drawn.emoji.coloured} coloured pixels)`,
  );
});
