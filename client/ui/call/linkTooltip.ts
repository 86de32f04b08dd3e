// The link badge's tooltip in words: the verdict of the call engine's link watch and the
// figures behind it.
import type { LinkFigures, LinkQuality } from '../../call';

const QUALITY_WORDS: Record<LinkQuality, string> = { good: 'хорошая', fair: 'средняя', poor: 'плохая' };

function figure(value: number | null, unit: string, digits = 0): string {
  return value === null ? '—' : `${value.toFixed(digits).replace('.', ',')} ${unit}`;
}

export function linkTooltip(quality: LinkQuality, figures: LinkFigures): string {
  return [
    `Связь: ${QUALITY_WORDS[quality]}`,
    `Задержка: ${figure(figures.rttMs, 'мс')}`,
    `Потери пакетов: ${figure(figures.lossPercent, '%', 1)}`,
    `Джиттер: ${figure(figures.jitterMs, 'мс')}`,
    `Пропущено кадров: ${figure(figures.framesDroppedPercent, '%', 1)}`,
  ].join('\n');
}
