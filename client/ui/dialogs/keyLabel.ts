// How a key's code (KeyboardEvent.code, layout-free) is shown: the key's face on a common
// keyboard, in Russian where the key has a Russian name.

const NAMED: Readonly<Record<string, string>> = {
  Minus: '-',
  Equal: '=',
  BracketLeft: '[',
  BracketRight: ']',
  Backslash: '\\',
  Semicolon: ';',
  Quote: "'",
  Backquote: '`',
  Comma: ',',
  Period: '.',
  Slash: '/',
  IntlBackslash: '\\ (у левого Shift)',
  Insert: 'Insert',
  Delete: 'Delete',
  PageUp: 'Page Up',
  PageDown: 'Page Down',
  ArrowUp: 'Стрелка вверх',
  ArrowDown: 'Стрелка вниз',
  ArrowLeft: 'Стрелка влево',
  ArrowRight: 'Стрелка вправо',
  ScrollLock: 'Scroll Lock',
  PrintScreen: 'Print Screen',
  NumLock: 'Num Lock',
  CapsLock: 'Caps Lock',
  ContextMenu: 'Меню',
  NumpadAdd: 'Num +',
  NumpadSubtract: 'Num -',
  NumpadMultiply: 'Num *',
  NumpadDivide: 'Num /',
  NumpadDecimal: 'Num .',
  MediaPlayPause: 'Пуск/пауза',
  MediaStop: 'Стоп',
  MediaTrackNext: 'Следующий трек',
  MediaTrackPrevious: 'Предыдущий трек',
  AudioVolumeMute: 'Выключить звук',
  AudioVolumeDown: 'Тише',
  AudioVolumeUp: 'Громче',
};

export function keyLabel(code: string): string {
  const letter = /^Key([A-Z])$/.exec(code);
  if (letter) return letter[1] ?? code;
  const digit = /^Digit(\d)$/.exec(code);
  if (digit) return digit[1] ?? code;
  const numpad = /^Numpad(\d)$/.exec(code);
  if (numpad) return `Num ${numpad[1] ?? ''}`;
  return NAMED[code] ?? code;
}
