// The app's window is an application, not a browser tab: no browser context menu (the shells
// turn theirs off), but people paste invitation codes, so text fields get a small menu of the
// page's own with cut, copy and paste; and a file dropped on the window never reaches the page
// (the shells also refuse the navigation a drop would start). Loaded before the client's
// scripts, in both shells.
(() => {
  'use strict';

  const TEXT_INPUT_TYPES = new Set(['', 'text', 'search', 'url', 'email', 'tel', 'password', 'number']);
  const MENU_ID = 'tamsell-edit-menu';

  // The element a person is typing into, if the event's target is one.
  function editableTarget(target) {
    let element = target instanceof Element ? target : target && target.parentElement;
    while (element) {
      if (element instanceof HTMLTextAreaElement) return element;
      if (element instanceof HTMLInputElement) {
        return TEXT_INPUT_TYPES.has(element.type.toLowerCase()) ? element : null;
      }
      if (element.isContentEditable) return element;
      element = element.parentElement;
    }
    return null;
  }

  function selectionOf(field) {
    if (field instanceof HTMLInputElement || field instanceof HTMLTextAreaElement) {
      try {
        return field.selectionStart !== field.selectionEnd;
      } catch {
        return false; // number fields have no selection range
      }
    }
    const selection = window.getSelection();
    return !!selection && !selection.isCollapsed;
  }

  function closeMenu() {
    const open = document.getElementById(MENU_ID);
    if (open) open.remove();
  }

  async function paste(field) {
    field.focus();
    // Clipboard reading needs the shell's consent for the app's origin; without it the
    // older command is the way (allowed by the Qt shell's settings).
    try {
      const text = await navigator.clipboard.readText();
      if (!document.execCommand('insertText', false, text)) throw new Error('not inserted');
    } catch {
      document.execCommand('paste');
    }
  }

  function openMenu(field, x, y) {
    closeMenu();
    const readOnly = field.readOnly === true || field.disabled === true;
    const selected = selectionOf(field);
    const entries = [
      { label: 'Вырезать', enabled: selected && !readOnly, run: () => document.execCommand('cut') },
      { label: 'Копировать', enabled: selected && field.type !== 'password', run: () => document.execCommand('copy') },
      { label: 'Вставить', enabled: !readOnly, run: () => paste(field) },
    ];
    const menu = document.createElement('div');
    menu.id = MENU_ID;
    menu.setAttribute('role', 'menu');
    Object.assign(menu.style, {
      position: 'fixed',
      left: `${x}px`,
      top: `${y}px`,
      zIndex: '2147483647',
      minWidth: '140px',
      padding: '4px 0',
      background: '#fff',
      color: '#1b1b1f',
      border: '1px solid rgba(0, 0, 0, 0.15)',
      borderRadius: '6px',
      boxShadow: '0 4px 16px rgba(0, 0, 0, 0.18)',
      font: '14px system-ui, sans-serif',
    });
    for (const entry of entries) {
      const item = document.createElement('button');
      item.type = 'button';
      item.textContent = entry.label;
      item.setAttribute('role', 'menuitem');
      item.disabled = !entry.enabled;
      Object.assign(item.style, {
        display: 'block',
        width: '100%',
        padding: '6px 16px',
        border: '0',
        background: 'transparent',
        color: 'inherit',
        font: 'inherit',
        textAlign: 'left',
        cursor: entry.enabled ? 'pointer' : 'default',
        opacity: entry.enabled ? '1' : '0.45',
      });
      // mousedown would move the focus out of the field and lose its selection.
      item.addEventListener('mousedown', (event) => event.preventDefault());
      item.addEventListener('click', () => {
        closeMenu();
        field.focus();
        entry.run();
      });
      menu.append(item);
    }
    document.body.append(menu);
    // Kept inside the window near its edges.
    const box = menu.getBoundingClientRect();
    if (box.right > window.innerWidth) menu.style.left = `${Math.max(0, x - box.width)}px`;
    if (box.bottom > window.innerHeight) menu.style.top = `${Math.max(0, y - box.height)}px`;
  }

  window.addEventListener(
    'contextmenu',
    (event) => {
      event.preventDefault();
      const field = editableTarget(event.target);
      if (field) openMenu(field, event.clientX, event.clientY);
      else closeMenu();
    },
    true,
  );
  window.addEventListener(
    'mousedown',
    (event) => {
      const menu = document.getElementById(MENU_ID);
      if (menu && !menu.contains(event.target)) closeMenu();
    },
    true,
  );
  window.addEventListener(
    'keydown',
    (event) => {
      if (event.key === 'Escape') closeMenu();
    },
    true,
  );
  window.addEventListener('blur', closeMenu);

  // Files dragged in from outside: refused before any element of the page sees them. Text
  // dragged within the page (between fields) stays as it is.
  function carriesFiles(event) {
    const types = event.dataTransfer ? Array.from(event.dataTransfer.types) : [];
    return types.includes('Files');
  }
  for (const name of ['dragenter', 'dragover', 'drop']) {
    window.addEventListener(
      name,
      (event) => {
        if (!carriesFiles(event)) return;
        event.preventDefault();
        event.stopImmediatePropagation();
        if (event.dataTransfer) event.dataTransfer.dropEffect = 'none';
      },
      true,
    );
  }
})();
