import type { ButtonHTMLAttributes } from "react";

export type ButtonVariant = "primary" | "secondary" | "danger" | "ghost";
export type ButtonSize = "md" | "sm";

export interface ButtonProps extends ButtonHTMLAttributes<HTMLButtonElement> {
  variant?: ButtonVariant;
  size?: ButtonSize;
}

/**
 * The interface's one button: classes `btn`, `btn-<variant>`, `btn-<size>` and the caller's
 * extra class, in that order. Everything else (handlers, disabled, title, content) passes
 * through to the button element unchanged.
 */
export function Button({ variant = "primary", size = "md", className, type = "button", ...rest }: ButtonProps) {
  const classes = ["btn", `btn-${variant}`, `btn-${size}`];
  if (className) classes.push(className);
  return <button type={type} className={classes.join(" ")} {...rest} />;
}
