export { Button, type ButtonProps, type ButtonSize, type ButtonVariant } from "./Button";
export { Sparkline, sparklinePoints, type SparklineProps } from "./Sparkline";
