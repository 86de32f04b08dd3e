// @vitest-environment happy-dom
// The app window's page rules: the page's own cut/copy/paste menu in text fields and no other
// context menu; dragged-in files refused before the page sees them.
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { appWindowScript, runPageScript, type PageWindow } from './page-script';

const MENU = '#tamsell-edit-menu';

function contextMenuOn(target: EventTarget): Event {
  const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true, clientX: 20, clientY: 30 });
  target.dispatchEvent(event);
  return event;
}

function menuEntries() {
  return [...document.querySelectorAll<HTMLButtonElement>(`${MENU} button`)].map((b) => ({
    label: b.textContent,
    enabled: !b.disabled,
  }));
}

function entry(label: string): HTMLButtonElement {
  const found = [...document.querySelectorAll<HTMLButtonElement>(`${MENU} button`)].find(
    (b) => b.textContent === label,
  );
  if (!found) throw new Error(`no entry ${label}`);
  return found;
}

function field(html: string): HTMLElement {
  document.body.innerHTML = html;
  return document.body.firstElementChild as HTMLElement;
}

let execCommand: ReturnType<typeof vi.fn>;

beforeAll(() => {
  runPageScript(appWindowScript, window as unknown as PageWindow);
});

beforeEach(() => {
  execCommand = vi.fn(() => true);
  document.execCommand = execCommand as unknown as typeof document.execCommand;
});

afterEach(() => {
  document.body.innerHTML = '';
  vi.unstubAllGlobals();
});

describe('context menu', () => {
  it('is never the browser menu, and outside text fields there is none at all', () => {
    for (const html of ['<p>text</p>', '<button>Войти</button>', '<input type="checkbox">', '<img alt="">']) {
      const target = field(html);
      expect(contextMenuOn(target).defaultPrevented, html).toBe(true);
      expect(document.querySelector(MENU), html).toBeNull();
    }
  });

  it('offers cut, copy and paste in text fields, as far as each makes sense', () => {
    const cases: { html: string; select: boolean; entries: [string, boolean][] }[] = [
      {
        html: '<input value="invite-code">',
        select: true,
        entries: [
          ['Вырезать', true],
          ['Копировать', true],
          ['Вставить', true],
        ],
      },
      {
        html: '<input type="text" value="invite-code">',
        select: false,
        entries: [
          ['Вырезать', false],
          ['Копировать', false],
          ['Вставить', true],
        ],
      },
      {
        html: '<textarea readonly>text</textarea>',
        select: true,
        entries: [
          ['Вырезать', false],
          ['Копировать', true],
          ['Вставить', false],
        ],
      },
      {
        html: '<input type="password" value="secret">',
        select: true,
        entries: [
          ['Вырезать', true],
          ['Копировать', false],
          ['Вставить', true],
        ],
      },
    ];
    for (const c of cases) {
      const input = field(c.html) as HTMLInputElement;
      if (c.select) input.setSelectionRange(0, 3);
      expect(contextMenuOn(input).defaultPrevented).toBe(true);
      expect(menuEntries(), c.html).toEqual(c.entries.map(([label, enabled]) => ({ label, enabled })));
    }
  });

  it('counts an element inside an editable block as a text field', () => {
    document.body.innerHTML = '<div contenteditable="true"><b>bold</b></div>';
    const inner = document.querySelector('b') as HTMLElement;
    // happy-dom does not derive isContentEditable for descendants; the page's engine does.
    Object.defineProperty(inner.parentElement, 'isContentEditable', { value: true });
    contextMenuOn(inner);
    expect(menuEntries().map((e) => e.label)).toEqual(['Вырезать', 'Копировать', 'Вставить']);
  });

  it('runs the chosen command in the field and closes', () => {
    const input = field('<input value="invite-code">') as HTMLInputElement;
    input.setSelectionRange(0, 6);
    contextMenuOn(input);
    entry('Копировать').click();
    expect(execCommand).toHaveBeenCalledWith('copy');
    expect(document.querySelector(MENU)).toBeNull();
    contextMenuOn(input);
    entry('Вырезать').click();
    expect(execCommand).toHaveBeenCalledWith('cut');
  });

  it('pastes the clipboard text, and falls back to the paste command where reading is refused', async () => {
    const input = field('<input>') as HTMLInputElement;
    const readText = vi.fn().mockResolvedValueOnce('ABCD-1234').mockRejectedValueOnce(new Error('denied'));
    vi.stubGlobal('navigator', { clipboard: { readText } });
    contextMenuOn(input);
    entry('Вставить').click();
    await vi.waitFor(() => expect(execCommand).toHaveBeenCalledWith('insertText', false, 'ABCD-1234'));
    contextMenuOn(input);
    entry('Вставить').click();
    await vi.waitFor(() => expect(execCommand).toHaveBeenCalledWith('paste'));
    expect(readText).toHaveBeenCalledTimes(2);
  });

  it('closes on Escape, on a click elsewhere and when another menu opens', () => {
    const input = field('<input value="x">');
    contextMenuOn(input);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));
    expect(document.querySelector(MENU)).toBeNull();

    contextMenuOn(input);
    document.body.dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));
    expect(document.querySelector(MENU)).toBeNull();

    contextMenuOn(input);
    contextMenuOn(input);
    expect(document.querySelectorAll(MENU)).toHaveLength(1);
  });
});

describe('drops', () => {
  function drag(target: EventTarget, name: string, types: string[]) {
    const event = new Event(name, { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'dataTransfer', { value: { types, dropEffect: 'copy' } });
    target.dispatchEvent(event);
    return event as Event & { dataTransfer: { dropEffect: string } };
  }

  it('refuses dragged-in files before any element sees them, and leaves text drags to the page', () => {
    const zone = field('<div>drop here</div>');
    const seen: string[] = [];
    for (const name of ['dragenter', 'dragover', 'drop']) zone.addEventListener(name, () => seen.push(name));

    for (const name of ['dragenter', 'dragover', 'drop']) {
      const event = drag(zone, name, ['Files']);
      expect(event.defaultPrevented, name).toBe(true);
      expect(event.dataTransfer.dropEffect, name).toBe('none');
    }
    expect(seen).toEqual([]);

    const text = drag(zone, 'drop', ['text/plain']);
    expect(text.defaultPrevented).toBe(false);
    expect(seen).toEqual(['drop']);
  });
});
