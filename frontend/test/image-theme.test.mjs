import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  barTrack,
  contrastRatio,
  extractAccentColor,
  readableAccent,
  readablePalette,
  relayAddress,
  rgbaToHex,
} from '../public/scripts/player/imageTheme.js';

// RGBA bytes: `count` copies of each [r, g, b] (alpha 255).
function pixels(...runs) {
  const bytes = [];
  for (const [rgb, count] of runs) for (let i = 0; i < count; i += 1) bytes.push(...rgb, 255);
  return Uint8ClampedArray.from(bytes);
}

test('extractAccentColor averages the coloured mid-tones, else takes the top-left pixel', () => {
  const cases = [
    ['all black: nothing passes, the first pixel wins', pixels([[0, 0, 0], 1600]), '#000000ff'],
    ['all white: nothing passes', pixels([[255, 255, 255], 1600]), '#ffffffff'],
    ['pure grey: spread 0, nothing passes', pixels([[128, 128, 128], 1600]), '#808080ff'],
    [
      'red (brightness 54) counts, blue (brightness 18) does not',
      pixels([[0, 0, 255], 800], [[255, 0, 0], 800]),
      '#ff0000ff',
    ],
    [
      'the average is rounded per component',
      pixels([[255, 0, 0], 1], [[0, 128, 0], 1]),
      '#804000ff',
    ],
    [
      'grey and black around one coloured pixel: only it counts',
      pixels([[0, 0, 0], 5], [[90, 60, 30], 1], [[200, 200, 200], 5]),
      '#5a3c1eff',
    ],
    [
      'nothing passes: the top-left pixel, not an average',
      pixels([[10, 20, 30], 1], [[250, 250, 250], 3]),
      '#0a141eff',
    ],
    [
      'near white with colour (brightness above 225) is left out',
      pixels([[255, 240, 200], 3], [[40, 90, 200], 1]),
      '#285ac8ff',
    ],
    ['a spread of exactly 20 counts', pixels([[100, 110, 120], 1], [[0, 0, 0], 1]), '#646e78ff'],
  ];
  for (const [name, data, expected] of cases)
    assert.equal(extractAccentColor(data), expected, name);
});

test('rgbaToHex writes two lower-case digits per component and alpha times 255', () => {
  const cases = [
    [[255, 0, 128, 1], '#ff0080ff'],
    [[0, 0, 0, 0.5], '#00000080'],
    [[10.4, 10.6, 300, 0], '#0a0bff00'],
  ];
  for (const [args, expected] of cases) assert.equal(rgbaToHex(...args), expected, args.join(','));
});

test('artwork goes through the image relay once', () => {
  const cases = [
    [
      'https://images.example/a/640x640.jpg?x=1&y=2',
      '/api/proxy-image?url=https%3A%2F%2Fimages.example%2Fa%2F640x640.jpg%3Fx%3D1%26y%3D2',
    ],
    [
      '/api/proxy-image?url=https%3A%2F%2Fimages.example%2Fb.jpg',
      '/api/proxy-image?url=https%3A%2F%2Fimages.example%2Fb.jpg',
    ],
    ['/api/proxy-image-other?url=x', '/api/proxy-image?url=%2Fapi%2Fproxy-image-other%3Furl%3Dx'],
  ];
  for (const [address, expected] of cases) assert.equal(relayAddress(address), expected, address);
});

// Hue in degrees of "#rrggbb..." (for checking that the adjustment keeps it).
function hueOf(color) {
  const [r, g, b] = [1, 3, 5].map((i) => Number.parseInt(color.slice(i, i + 2), 16) / 255);
  const max = Math.max(r, g, b);
  const d = max - Math.min(r, g, b);
  if (d === 0) return 0;
  const h = max === r ? ((g - b) / d + 6) % 6 : max === g ? (b - r) / d + 2 : (r - g) / d + 4;
  return h * 60;
}

test('readableAccent: text in the accent reaches 4.5:1 on the background, keeping its hue', () => {
  const dark = '#08080a';
  const light = '#f3f4f6';
  const cases = [
    // [accent, background, what must happen]
    ['#6a112fff', dark, 'lighter'], // dark red artwork: 1.65:1 before
    ['#1a237eff', dark, 'lighter'], // deep blue
    ['#000000ff', dark, 'lighter'], // black: grey is the only way
    ['#3b82f6ff', dark, 'same'], // the default blue reads already
    ['#e0e0a0ff', dark, 'same'],
    ['#ffeb3bff', light, 'darker'], // yellow on the light theme
    ['#ffffffff', '#ffffff', 'darker'],
    ['#3b82f6ff', light, 'darker'], // mid blue: 3.4:1 on light grey
    ['#808080ff', '#808080', 'darker'], // mid grey ground: darkening reaches it first
  ];
  for (const [accent, background, want] of cases) {
    const out = readableAccent(accent, background);
    const label = `${accent} on ${background} -> ${out}`;
    assert.match(out, /^#[0-9a-f]{8}$/, label);
    assert.equal(out.slice(7), accent.slice(7), `alpha kept: ${label}`);
    if (want === 'same') {
      assert.equal(out, accent, label);
      continue;
    }
    const ratio = contrastRatio(out, background);
    assert.ok(ratio >= 4.5 && ratio < 4.75, `just enough contrast (${ratio.toFixed(2)}): ${label}`);
    const brighter = contrastRatio(out, '#000000') > contrastRatio(accent, '#000000');
    assert.equal(brighter, want === 'lighter', label);
    if (accent !== '#000000ff' && accent !== '#ffffffff' && accent !== '#808080ff') {
      assert.ok(Math.abs(hueOf(out) - hueOf(accent)) < 4, `hue kept: ${label}`);
    }
  }
  // The 1.65:1 case of dark red artwork on the dark theme.
  assert.equal(contrastRatio('#6a112f', dark).toFixed(2), '1.65');
  // Colours that do not parse are left alone.
  assert.equal(readableAccent('rgb(1, 2, 3)', dark), 'rgb(1, 2, 3)');
  assert.equal(readableAccent('#6a112fff', 'var(--x)'), '#6a112fff');
});

test('readablePalette: accent, greys and error red reach 4.5:1 on the hover surface, text on the accent fill is the stronger of white and black', () => {
  const cases = [
    // [surface, accent, secondary, muted, error]
    ['#25252d', '#3b82f6', '#9ca3af', '#6b7280', '#f87171'], // the dark sheet: blue and muted grey at 4.1:1 before
    ['#d1d5db', '#2563eb', '#4b5563', '#9ca3af', '#b91c1c'], // the light sheet: muted grey at 1.9:1, the red at 4.4:1 before
    ['#ffffff', '#2563eb', '#4b5563', '#525a67', '#f87171'], // the dark sheet's red on white: 2.8:1 before
    ['#4f5a4f', '#4ade80', '#e0f0e099', '#6b7280', '#f87171'], // a custom text colour with an alpha pair (60% over the surface)
    ['#25252d', '#6a112fff', '#9ca3af', '#8f96a3', '#f87171'], // a dark artwork accent
  ];
  for (const [surface, accent, secondary, muted, error] of cases) {
    const palette = readablePalette({ surface, accent, secondary, muted, error });
    for (const name of ['--accent', '--text-secondary', '--text-muted', '--text-error']) {
      const ratio = contrastRatio(palette[name], surface);
      assert.ok(ratio >= 4.5, `${name} ${palette[name]} on ${surface}: ${ratio.toFixed(2)}`);
    }
    const onAccent = palette['--on-accent'];
    const other = onAccent === '#ffffff' ? '#111111' : '#ffffff';
    assert.ok(
      contrastRatio(onAccent, palette['--accent']) >= contrastRatio(other, palette['--accent']),
      `${onAccent} on ${palette['--accent']}`,
    );
  }
  // A colour that reads already is kept as it is.
  assert.equal(
    readablePalette({ surface: '#25252d', accent: '#9ec5ff', secondary: '#9ca3af' })[
      '--text-secondary'
    ],
    '#9ca3af',
  );
  assert.equal(
    readablePalette({ surface: '#25252d', error: '#f87171' })['--text-error'],
    '#f87171',
  );
});

test('barTrack stands out from both grounds, and the bar accent from the track', () => {
  const cases = [
    // [hover, surface, deep, accent]
    ['#25252d', '#101014', '#08080a', '#3b82f6'], // the dark sheet: the track at 1.3:1 before
    ['#d5d5d7', '#fdfdff', '#f5f5f7', '#2563eb'], // a light background: darker, not lighter
    ['#2f4f2f', '#172217', '#0f1a0f', '#4ade80'], // a green preset whose accent already reads
    ['#25252d', '#101014', '#08080a', '#6a112fff'], // a dark artwork accent
  ];
  for (const [hover, surface, deep, accent] of cases) {
    const track = barTrack(hover, [surface, deep]);
    for (const ground of [surface, deep]) {
      const ratio = contrastRatio(track, ground);
      assert.ok(ratio >= 3, `track ${track} on ${ground}: ${ratio.toFixed(2)}`);
    }
    const palette = readablePalette({ surface: hover, accent, track });
    assert.equal(palette['--bar-track'], track);
    const ratio = contrastRatio(palette['--bar-accent'], track);
    assert.ok(ratio >= 3, `fill ${palette['--bar-accent']} on ${track}: ${ratio.toFixed(2)}`);
  }
  // A track that stands out already is kept; without a track there is no bar colour.
  assert.equal(barTrack('#808080', ['#101014', '#08080a']), '#808080');
  assert.equal(
    readablePalette({ surface: '#25252d', accent: '#3b82f6' })['--bar-accent'],
    undefined,
  );
});
