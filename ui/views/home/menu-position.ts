// Where an app's menu opens: right edge under the trigger's right edge, at
// least 8 pixels from either window edge, upward when too little room is left
// below the trigger.

export const MENU_WIDTH = 200;
const EDGE = 8;
const GAP = 6;
const ROOM_BELOW = 220;

export interface TriggerRect {
  top: number;
  bottom: number;
  right: number;
}

export type MenuPosition = { left: number; top: number } | { left: number; bottom: number };

export function menuPosition(trigger: TriggerRect, windowWidth: number, windowHeight: number): MenuPosition {
  const left = Math.max(EDGE, Math.min(trigger.right - MENU_WIDTH, windowWidth - MENU_WIDTH - EDGE));
  if (windowHeight - trigger.bottom < ROOM_BELOW) return { left, bottom: windowHeight - trigger.top + GAP };
  return { left, top: trigger.bottom + GAP };
}
