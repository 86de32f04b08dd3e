import { describe, expect, it } from 'vitest';
import { linkTooltip } from './linkTooltip';

describe('linkTooltip', () => {
  it.each([
    {
      quality: 'fair',
      figures: { rttMs: 182.4, lossPercent: 2.35, jitterMs: 14, framesDroppedPercent: null },
      text: 'Связь: средняя\nЗадержка: 182 мс\nПотери пакетов: 2,4 %\nДжиттер: 14 мс\nПропущено кадров: —',
    },
    {
      quality: 'poor',
      figures: { rttMs: null, lossPercent: 12, jitterMs: null, framesDroppedPercent: 0.05 },
      text: 'Связь: плохая\nЗадержка: —\nПотери пакетов: 12,0 %\nДжиттер: —\nПропущено кадров: 0,1 %',
    },
  ] as const)('$quality: every figure in Russian, a dash for what was not measured', ({ quality, figures, text }) => {
    expect(linkTooltip(quality, figures)).toBe(text);
  });
});
