import { test } from 'node:test';
import assert from 'node:assert/strict';
import { extractAccentColor, relayAddress, rgbaToHex } from '../public/scripts/player/imageTheme.js';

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
    ['red (brightness 54) counts, blue (brightness 18) does not', pixels([[0, 0, 255], 800], [[255, 0, 0], 800]), '#ff0000ff'],
    ['the average is rounded per component', pixels([[255, 0, 0], 1], [[0, 128, 0], 1]), '#804000ff'],
    ['grey and black around one coloured pixel: only it counts', pixels([[0, 0, 0], 5], [[90, 60, 30], 1], [[200, 200, 200], 5]), '#5a3c1eff'],
    ['nothing passes: the top-left pixel, not an average', pixels([[10, 20, 30], 1], [[250, 250, 250], 3]), '#0a141eff'],
    ['near white with colour (brightness above 225) is left out', pixels([[255, 240, 200], 3], [[40, 90, 200], 1]), '#285ac8ff'],
    ['a spread of exactly 20 counts', pixels([[100, 110, 120], 1], [[0, 0, 0], 1]), '#646e78ff'],
  ];
  for (const [name, data, expected] of cases) assert.equal(extractAccentColor(data), expected, name);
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
    ['https://images.example/a/640x640.jpg?x=1&y=2', '/api/proxy-image?url=https%3A%2F%2Fimages.example%2Fa%2F640x640.jpg%3Fx%3D1%26y%3D2'],
    ['/api/proxy-image?url=https%3A%2F%2Fimages.example%2Fb.jpg', '/api/proxy-image?url=https%3A%2F%2Fimages.example%2Fb.jpg'],
    ['/api/proxy-image-other?url=x', '/api/proxy-image?url=%2Fapi%2Fproxy-image-other%3Furl%3Dx'],
  ];
  for (const [address, expected] of cases) assert.equal(relayAddress(address), expected, address);
});
